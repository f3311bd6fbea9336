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

namespace {

// Whether an entry of the group class other than `user`'s own (the owning
// group, named groups, other named users) holds `permission`: raising the mask
// by it would give that entry the right back.
bool othersHold(acl_t acl, uid_t user, acl_perm_t permission)
{
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        acl_permset_t permissions;
        if (acl_get_tag_type(entry, &tag) != 0 || acl_get_permset(entry, &permissions) != 0)
            return true;
        if (tag != ACL_USER && tag != ACL_GROUP && tag != ACL_GROUP_OBJ)
            continue;
        if (tag == ACL_USER) {
            auto* qualifier = static_cast<uid_t*>(acl_get_qualifier(entry));
            const bool own = qualifier && *qualifier == user;
            acl_free(qualifier);
            if (own)
                continue;
        }
        if (acl_get_perm(permissions, permission) == 1)
            return true;
    }
    return false;
}

acl_entry_t maskEntry(acl_t acl)
{
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        if (acl_get_tag_type(entry, &tag) == 0 && tag == ACL_MASK)
            return entry;
    }
    return nullptr;
}

// Lets the mask pass the rights the user's entry was given. An ACL without a
// mask gets one computed (it has no other entry it could widen); an existing
// mask is raised only by a right no other entry of the group class holds, so
// nobody whose right was masked off gets it back. False when that is not so.
bool maskPasses(acl_t* acl, uid_t user, const QList<acl_perm_t>& rights)
{
    acl_entry_t mask = maskEntry(*acl);
    if (!mask)
        return acl_calc_mask(acl) == 0;
    acl_permset_t permissions;
    if (acl_get_permset(mask, &permissions) != 0)
        return false;
    for (const acl_perm_t right : rights) {
        if (acl_get_perm(permissions, right) == 1)
            continue;
        if (othersHold(*acl, user, right))
            return false;
        acl_add_perm(permissions, right);
    }
    return acl_set_permset(mask, permissions) == 0;
}

} // namespace

AclGrant::Outcome AclGrant::addToEntry(int fd, const QString& path, bool read, bool execute, QString* error) const
{
    acl_t acl = acl_get_fd(fd);
    if (!acl) {
        *error = failure(QStringLiteral("cannot read the ACL of"), path);
        return Outcome::Failed;
    }
    QList<acl_perm_t> rights;
    if (read)
        rights << ACL_READ;
    if (execute)
        rights << ACL_EXECUTE;
    Outcome outcome = Outcome::Failed;
    acl_permset_t permissions;
    if (acl_entry_t entry = userEntry(acl, m_user); entry && acl_get_permset(entry, &permissions) == 0) {
        for (const acl_perm_t right : rights)
            acl_add_perm(permissions, right);
        if (acl_set_permset(entry, permissions) != 0) {
            outcome = Outcome::Failed;
        } else if (!maskPasses(&acl, m_user, rights)) {
            outcome = Outcome::Refused;
        } else {
            outcome = acl_valid(acl) == 0 && acl_set_fd(fd, acl) == 0 ? Outcome::Granted : Outcome::Failed;
        }
    }
    if (outcome == Outcome::Failed)
        *error = failure(QStringLiteral("cannot change the ACL of"), path);
    acl_free(acl);
    return outcome;
}

bool AclGrant::isLeftAlone(const struct stat& item, dev_t volume)
{
    // Only folders and regular files: a link, a device or a pipe is left as it
    // is. Another file system mounted inside is not the volume's; a file with a
    // second name may be the same file as one outside the volume.
    if (item.st_dev != volume)
        return true;
    if (S_ISDIR(item.st_mode))
        return false;
    return !S_ISREG(item.st_mode) || item.st_nlink > 1;
}

bool AclGrant::walk(int folder, const QString& path, dev_t volume, Walk* state) const
{
    const Outcome outcome = addToEntry(folder, path, true, true, &state->error);
    if (outcome == Outcome::Failed)
        return false;
    if (outcome == Outcome::Refused) {
        // The user could not enter it: nothing below is given either.
        state->refused << path;
        return true;
    }
    DIR* entries = ::fdopendir(::dup(folder));
    if (!entries) {
        state->error = failure(QStringLiteral("cannot list"), path);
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
        if (::fstatat(folder, name.constData(), &before, AT_SYMLINK_NOFOLLOW) != 0 || isLeftAlone(before, volume))
            continue;
        const int fd = ::openat(folder, name.constData(), S_ISDIR(before.st_mode) ? kFolderFlags : kFileFlags);
        if (fd < 0)
            continue;
        struct stat opened {};
        // The entry may have been replaced since it was looked at.
        if (::fstat(fd, &opened) == 0 && opened.st_ino == before.st_ino && opened.st_dev == before.st_dev
            && !isLeftAlone(opened, volume)) {
            if (S_ISDIR(opened.st_mode)) {
                ok = walk(fd, child, volume, state);
            } else {
                const Outcome file = addToEntry(fd, child, true, (opened.st_mode & kAnyExecute) != 0, &state->error);
                ok = file != Outcome::Failed;
                if (file == Outcome::Refused)
                    state->refused << child;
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
    return onFolder(folder, error, [&](int fd) {
        struct stat volume {};
        if (::fstat(fd, &volume) != 0) {
            *error = failure(QStringLiteral("cannot look at"), folder);
            return false;
        }
        Walk state;
        if (!walk(fd, folder, volume.st_dev, &state)) {
            *error = state.error;
            return false;
        }
        if (state.refused.isEmpty())
            return true;
        *error = refusalOf(state.refused);
        return false;
    });
}

bool AclGrant::grantTraverse(const QString& folder, QString* error) const
{
    return onFolder(folder, error, [&](int fd) {
        const Outcome outcome = addToEntry(fd, folder, false, true, error);
        if (outcome == Outcome::Refused)
            *error = refusalOf({folder});
        return outcome == Outcome::Granted;
    });
}

QString AclGrant::refusalOf(const QStringList& paths)
{
    return QStringLiteral("left without access, as its ACL mask would have given others rights they are denied: ")
        + paths.join(QStringLiteral(", "));
}
