#include "app/practicedata/AclGrant.h"

#include <QFile>

#include <acl/libacl.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr mode_t kAnyExecute = S_IXUSR | S_IXGRP | S_IXOTH;

QString failure(const QString& what, const QString& path)
{
    return what + QStringLiteral(" ") + path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// The user's ACL_USER entry, made when there is none.
acl_entry_t userEntry(acl_t& acl, uid_t user)
{
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        if (acl_get_tag_type(entry, &tag) != 0 || tag != ACL_USER)
            continue;
        auto* qualifier = static_cast<uid_t*>(acl_get_qualifier(entry));
        const bool same = qualifier && *qualifier == user;
        acl_free(qualifier);
        if (same)
            return entry;
    }
    if (acl_create_entry(&acl, &entry) != 0 || acl_set_tag_type(entry, ACL_USER) != 0
        || acl_set_qualifier(entry, &user) != 0)
        return nullptr;
    acl_permset_t permissions;
    if (acl_get_permset(entry, &permissions) != 0 || acl_clear_perms(permissions) != 0)
        return nullptr;
    return entry;
}

} // namespace

int AclGrant::openFolder(const QString& path)
{
    if (!path.startsWith(u'/'))
        return -1;
    int folder = ::open("/", kFolderFlags);
    for (const QString& component : path.split(u'/', Qt::SkipEmptyParts)) {
        if (folder < 0)
            return -1;
        const int next = ::openat(folder, QFile::encodeName(component).constData(), kFolderFlags);
        ::close(folder);
        folder = next;
    }
    return folder;
}

bool AclGrant::addToEntry(int fd, const QString& path, bool read, bool execute, QString* error) const
{
    acl_t acl = acl_get_fd(fd);
    if (!acl) {
        *error = failure(QStringLiteral("cannot read the ACL of"), path);
        return false;
    }
    bool done = false;
    acl_permset_t permissions;
    if (acl_entry_t entry = userEntry(acl, m_user); entry && acl_get_permset(entry, &permissions) == 0) {
        if (read)
            acl_add_perm(permissions, ACL_READ);
        if (execute)
            acl_add_perm(permissions, ACL_EXECUTE);
        done = acl_set_permset(entry, permissions) == 0 && acl_calc_mask(&acl) == 0 && acl_valid(acl) == 0
               && acl_set_fd(fd, acl) == 0;
    }
    if (!done)
        *error = failure(QStringLiteral("cannot change the ACL of"), path);
    acl_free(acl);
    return done;
}

bool AclGrant::walk(int folder, const QString& path, QString* error) const
{
    if (!addToEntry(folder, path, true, true, error))
        return false;
    DIR* entries = ::fdopendir(::dup(folder));
    if (!entries) {
        *error = failure(QStringLiteral("cannot list"), path);
        return false;
    }
    bool ok = true;
    while (ok) {
        const dirent* entry = ::readdir(entries);
        if (!entry)
            break;
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QString child = path + u'/' + QFile::decodeName(name);
        struct stat before {};
        // Only folders and regular files: a link, a device or a pipe is left as it is.
        if (::fstatat(folder, name.constData(), &before, AT_SYMLINK_NOFOLLOW) != 0
            || !(S_ISDIR(before.st_mode) || S_ISREG(before.st_mode)))
            continue;
        const int fd = ::openat(folder, name.constData(), S_ISDIR(before.st_mode) ? kFolderFlags : kFileFlags);
        if (fd < 0)
            continue;
        struct stat opened {};
        // The entry may have been replaced since it was looked at.
        if (::fstat(fd, &opened) == 0 && opened.st_ino == before.st_ino && opened.st_dev == before.st_dev) {
            if (S_ISDIR(opened.st_mode)) {
                ok = walk(fd, child, error);
            } else if (S_ISREG(opened.st_mode)) {
                ok = addToEntry(fd, child, true, (opened.st_mode & kAnyExecute) != 0, error);
            }
        }
        ::close(fd);
    }
    ::closedir(entries);
    return ok;
}

bool AclGrant::onFolder(const QString& folder, QString* error, const std::function<bool(int)>& change)
{
    const int fd = openFolder(folder);
    if (fd < 0) {
        *error = failure(QStringLiteral("not a folder reached without links:"), folder);
        return false;
    }
    const bool ok = change(fd);
    ::close(fd);
    return ok;
}

bool AclGrant::grantTree(const QString& folder, QString* error) const
{
    return onFolder(folder, error, [&](int fd) { return walk(fd, folder, error); });
}

bool AclGrant::grantTraverse(const QString& folder, QString* error) const
{
    return onFolder(folder, error, [&](int fd) { return addToEntry(fd, folder, false, true, error); });
}
