/*
 * Makes a copy's metadata equal to its source's, either through an open descriptor or, for objects
 * that are not opened, through a parent descriptor and a name. Both forms read the source's
 * extended attributes first and hand them to one shared routine, which writes just the differences
 * through the accessors it is given. Owner, mode and times follow in that order. The descriptor
 * form ends with the inode flags and can unlock a protected target for a second try; the name form
 * does neither.
 */
#include "clone/engine/attr_transfer.h"

#include "clone/engine/object_copy.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qvclone {

namespace {

// The inode flags that are taken from the source; the target's other flags are left as they are.
constexpr int kMirroredFsFlags = FS_IMMUTABLE_FL | FS_APPEND_FL | FS_NODUMP_FL;
constexpr mode_t kPermissionBits = 07777;

bool unsupported(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP;
}

// Makes the target's mirrored extended attributes those of the source
// through the given accessors (descriptor or path forms).
template <typename Lister, typename Setter, typename Remover>
int write_xattrs(const xattr_list& wanted, Lister list, Setter set, Remover remove)
{
    xattr_list current;
    // A target that cannot hold extended attributes counts as done, even when the source has some.
    if (list(current) != 0)
        return unsupported(errno) ? 0 : -1;
    for (const auto& [name, value] : current) {
        bool kept = std::any_of(wanted.begin(), wanted.end(), [&](const auto& item) { return item.first == name; });
        // ENODATA means that the attribute went away after it was listed, which is the wanted
        // result.
        if (!kept && remove(name.c_str()) != 0 && errno != ENODATA)
            return -1;
    }
    for (const auto& item : wanted) {
        // Compares name and value together, so an equal attribute is not written again and a
        // changed one is replaced.
        if (std::find(current.begin(), current.end(), item) != current.end())
            continue;
        if (set(item.first.c_str(), item.second.data(), item.second.size()) != 0)
            return -1;
    }
    return 0;
}

// The mode a copy gets: without set-user-id and set-group-id bits when the
// copy cannot keep the foreign owner that they belong to.
mode_t effective_mode(const sync_ctx& ctx, const attrs& source)
{
    // Example: with no_owners, a source of mode 04755 that belongs to another user gives 0755.
    // Kept, the bit would make the program run as whoever made the copy.
    mode_t mode = source.mode & kPermissionBits;
    if (!ctx.no_owners)
        return mode;
    if (source.uid != geteuid())
        mode &= ~S_ISUID;
    if (source.gid != getegid())
        mode &= ~S_ISGID;
    return mode;
}

int set_fs_flags(int fd, uint64_t fileAttributes)
{
    int flags = 0;
    // A file system without inode flags is accepted as long as the source has none to carry over;
    // otherwise the loss is reported.
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        return (fileAttributes == 0 && (errno == ENOTTY || unsupported(errno))) ? 0 : -1;
    int wanted = (flags & ~kMirroredFsFlags) | fs_flags_of(fileAttributes);
    if (wanted == flags)
        return 0;
    return ioctl(fd, FS_IOC_SETFLAGS, &wanted);
}

// One pass over the steps before the flags; it can be repeated from the start, as attributes
// already equal are skipped. The owner is set before the mode because a change of owner can clear
// the set-user-id and set-group-id bits.
int set_attrs_once_fd(sync_ctx& ctx, int fd, const attrs& source, const xattr_list& wanted)
{
    int written = write_xattrs(
        wanted, [&](xattr_list& out) { return read_xattrs_fd(fd, out); },
        [&](const char* name, const void* value, size_t size) { return fsetxattr(fd, name, value, size, 0); },
        [&](const char* name) { return fremovexattr(fd, name); });
    if (written != 0)
        return -1;
    if (!ctx.no_owners && fchown(fd, source.uid, source.gid) != 0)
        return -1;
    if (fchmod(fd, effective_mode(ctx, source)) != 0)
        return -1;
    const timespec times[2] = { source.atime, source.mtime };
    return futimens(fd, times);
}

} // namespace

// Bits other than these three are ignored, so the result stays within kMirroredFsFlags, as
// set_fs_flags needs when it merges it.
int fs_flags_of(uint64_t fileAttributes)
{
    int flags = 0;
    if (fileAttributes & STATX_ATTR_IMMUTABLE)
        flags |= FS_IMMUTABLE_FL;
    if (fileAttributes & STATX_ATTR_APPEND)
        flags |= FS_APPEND_FL;
    if (fileAttributes & STATX_ATTR_NODUMP)
        flags |= FS_NODUMP_FL;
    return flags;
}

int copy_set_attrs_fd(sync_ctx& ctx, int fd, const attrs& source, int sourceFd)
{
    // Read now: what the source holds when it is copied.
    xattr_list wanted;
    if (read_xattrs_fd(sourceFd, wanted) != 0)
        return -1;
    if (set_attrs_once_fd(ctx, fd, source, wanted) != 0) {
        // EPERM is what an immutable or append-only target answers. Other errors, or a zero from
        // unlock_fd, end the attempt.
        if (errno != EPERM || unlock_fd(fd) == 0)
            return -1;
        if (set_attrs_once_fd(ctx, fd, source, wanted) != 0)
            return -1;
    }
    // Last, since an immutable or append-only flag set earlier would make the steps above fail. It
    // also restores flags cleared by the unlocking if the source has them.
    return set_fs_flags(fd, source.file_attributes);
}

int copy_set_attrs_at(sync_ctx& ctx, int dirFd, const char* name, const attrs& source, int sourceDirFd)
{
    xattr_list wanted;
    if (read_xattrs_at(sourceDirFd, name, wanted) != 0)
        return -1;
    // lsetxattr and lremovexattr take a path and no directory descriptor, hence this path; they
    // act on a link itself, not on what it points to.
    std::string path = proc_fd_path(dirFd, name);
    int written = write_xattrs(
        wanted, [&](xattr_list& out) { return read_xattrs_at(dirFd, name, out); },
        [&](const char* attribute, const void* value, size_t size) {
            return lsetxattr(path.c_str(), attribute, value, size, 0);
        },
        [&](const char* attribute) { return lremovexattr(path.c_str(), attribute); });
    if (written != 0)
        return -1;
    if (!ctx.no_owners && fchownat(dirFd, name, source.uid, source.gid, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    // A link has no mode of its own; the others were just made by the copy.
    if (!S_ISLNK(source.mode) && fchmodat(dirFd, name, effective_mode(ctx, source), AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    const timespec times[2] = { source.atime, source.mtime };
    return utimensat(dirFd, name, times, AT_SYMLINK_NOFOLLOW);
}

} // namespace qvclone
