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

// Where this user's secrets lie, for the checks below.
struct UserFolders {
    QString home;
    QString applicationSupport; // $XDG_DATA_HOME
    QString preferences;        // $XDG_CONFIG_HOME
};

// What no server task may put into a backup: the user's private keys and key
// rings (~/.ssh, ~/.gnupg, the GNOME keyring and KWallet folders) and this
// application's own settings files and data folders, which hold the account.
QStringList secretStores(const UserFolders& folders);

// The secret stores strictly below `path`: what a backup of `path` made by a
// server task leaves out.
QStringList secretStoresBelow(const QString& path, const QStringList& secrets);

// The paths of a "," separated list: each trimmed, empties dropped, a
// leading "~" made the home folder. Every path must be absolute, free of
// "." and ".." components and of control characters, at or below the home
// folder or in a mount folder (`mountFolders`), and not at or below a secret
// store (`secrets`). None when any path fails, or when the argument is not
// text; an empty list for empty text.
std::optional<QStringList> pathList(const QVariant& argument, const QString& home, const QStringList& mountFolders,
                                    const QStringList& secrets);

} // namespace remotetaskarguments
