#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Where restored files may go. A client names a folder and the service adds
// one name to it: both must be plain (an absolute folder, a single name with
// no "", "." or ".." component and no NUL), so a write never lands outside the
// folder the client chose. An item already at the destination is never
// replaced: the restored file takes the first free keep-both name beside it.
namespace restorepaths {

// How many keep-both names are tried before giving up.
constexpr qint32 kKeepBothAttempts = 10000;

// The last component of a path ("" for "/" or an empty path).
QString lastComponent(const QString& path);
// An absolute path made of plain components only.
bool isPlainRemotePath(const QString& path);
// The folder joined with the name, or nothing when either is not plain.
std::optional<QString> destinationIn(const QString& folder, const QString& name);
// The destination when nothing is there (a link counts as something), else
// the first free name that `alternative(destination, n)` gives for n = 1, 2 ...;
// nothing when none is free or a name given is not beside the destination.
std::optional<QString> freeDestination(const QString& destination,
                                       const std::function<QString(const QString&, qint32)>& alternative);
// True when the path is one of the folders or lies below one (whole components;
// the root "/" holds every absolute path).
bool isAtOrBelowAny(const QString& path, const QStringList& folders);

} // namespace restorepaths
