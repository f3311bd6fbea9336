#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include <sys/stat.h>
#include <sys/types.h>

// Gives one user read access to folders through POSIX ACL entries, adding to
// what the user's entry already allows and never taking anything away. No
// link is ever followed: a folder is opened one component at a time from "/",
// each without following links, and a walk below it opens only what is a
// folder or a regular file of the folder's own file system (a mount inside
// is left alone), and no file with a second name (which may lie outside).
// Only the user's own entry changes, and the mask only by a right no other
// entry holds, so nobody else gains a right: where the mask would have to
// give others back a right it denies them, the item is left without access
// (a folder with what is below it), the walk goes on, and the call fails
// naming what was left.
class AclGrant {
public:
    explicit AclGrant(uid_t user) : m_user(user) {}

    // Read for the user on the folder and everything below it; execute too on
    // folders (to enter them) and on files that someone may execute already.
    bool grantTree(const QString& folder, QString* error) const;
    // Execute (passing through) for the user on the folder alone.
    bool grantTraverse(const QString& folder, QString* error) const;

    // An open descriptor of the folder (the caller closes it), or -1 when a
    // component is missing, is not a folder, or is a link.
    static int openFolder(const QString& path);

private:
    enum class Outcome { Granted, Refused, Failed };
    struct Walk {
        QString error;
        QStringList refused;
    };
    Outcome addToEntry(int fd, const QString& path, bool read, bool execute, QString* error) const;
    bool walk(int folder, const QString& path, dev_t volume, Walk* state) const;
    static bool isLeftAlone(const struct stat& item, dev_t volume);
    static QString refusalOf(const QStringList& paths);
    // Opens the folder and runs `change` on it.
    static bool onFolder(const QString& folder, QString* error, const std::function<bool(int fd)>& change);

    uid_t m_user;
};
