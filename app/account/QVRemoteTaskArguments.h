#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// Checks of what a server task hands over, before anything is stored. A
// value that fails a check makes the task store nothing and report false.
namespace remotetaskarguments {

// A base-10 integer: an optional sign, then digits only; none otherwise
// (blanks included) and none when it does not fit 64 bits.
std::optional<qint64> decimalInteger(const QVariant& argument);

// The argument as an https address with a host; none for anything else.
std::optional<QString> httpsUrl(const QVariant& argument);

// Credential stores that no server task may put into a backup list: the
// keyring folder, ~/.ssh and ~/.gnupg, below `home`.
QStringList credentialStores(const QString& home);

// The paths of a "," separated list: each trimmed, empties dropped, a
// leading "~" made the home folder. Every path must be absolute, free of
// "." and ".." components, at or below the home folder or in a mount folder
// (`mountFolders`), and outside the credential stores. None when any path
// fails, or when the argument is not text; an empty list for empty text.
std::optional<QStringList> pathList(const QVariant& argument, const QString& home, const QStringList& mountFolders);

} // namespace remotetaskarguments
