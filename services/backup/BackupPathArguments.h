#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// Checks of the paths a bus caller hands the backup service. Any process of
// the user may call, so a path is taken only when it can name what it claims:
// a backup set or an exclusion is a clean absolute path (no empty, "." or ".."
// component, no control character, nothing the settings file cannot hold),
// and a request to upload a folder names one inside a backup set. A refused
// path changes nothing; it is logged and the running bus call ends with an
// error that names the method and the path (control characters shown as
// \xNN); a caller in the same process gets false.
namespace backuppatharguments {

inline const QString kErrorDomain = QStringLiteral("qbackup.arguments");
enum ErrorCode {
    kErrorUncleanPath = 1,    // empty, relative, with "." or ".." or an unsafe character
    kErrorOutsideBackupSets = 2,
};

// A path that may become a backup set.
bool acceptSetPath(const char* method, const QString& path);
bool acceptSetPaths(const char* method, const QStringList& paths);
// A path that may be stored as an exclusion: only free of characters the
// settings cannot hold (exclusions may also be plain names).
bool acceptStorablePath(const char* method, const QString& path);
bool acceptStorablePaths(const char* method, const QStringList& paths);
// Whether `path` is a backup set (a key or a local path of `sets`, as stored)
// or a clean path below one.
bool isInSets(const QString& path, const QVariantMap& sets);
// The same as a check of a caller's argument.
bool acceptPathInSets(const char* method, const QString& path, const QVariantMap& sets);

} // namespace backuppatharguments
