/*
 * Copies, links and removes entries through descriptors of their parent directories. copy_object
 * announces an entry, lets the query callback turn it into a link or a wait, and otherwise has
 * copy_by_type make it; a directory comes back to copy_object for its children, with
 * subdirectories shared out to the pool. New objects get their final attributes after their
 * contents. Where immutable or append-only flags block a change, they are lifted and, on parent
 * directories and link targets, put back. Failures travel as -1 with errno, which is why the
 * logging and flag helpers preserve it.
 */
#include "clone/engine/object_copy.h"

#include "clone/engine/attr_transfer.h"
#include "clone/engine/work_pool.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvclone {

namespace {

constexpr size_t kCopyBufferSize = 16 * 1024 * 1024;
// Also the most that is moved between two progress calls, and so between two chances to cancel.
constexpr size_t kCopyChunk = 16 * 1024 * 1024;
// Small files are not worth a preallocation call.
constexpr uint64_t kPreallocateMinimum = 1024 * 1024;
// The same two protections as kProtectionAttributes, but in the bits of the flags ioctl; the statx
// bits must not be mixed with them.
constexpr int kProtectionFsFlags = FS_IMMUTABLE_FL | FS_APPEND_FL;
// O_NONBLOCK keeps the open from waiting for a writer when a named pipe has taken the file's
// place; copy_file then rejects it by its type.
constexpr int kFileOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
constexpr int kDirOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Two new subdirectories are worth copying side by side.
constexpr size_t kSharedSubdirMinimum = 2;

// An empty parent is the root: "" and "a" give "a", while "d" and "a" give "d/a".
std::string join(const std::string& parent, const char* name)
{
    return parent.empty() ? std::string(name) : parent + "/" + name;
}

// Puts errno back after logging, because callers return right afterwards and their own callers
// read it.
void report(sync_ctx& ctx, const char* step, unsigned site, const std::string& path)
{
    int saved = errno;
    sync_log(ctx, "%s:%u: error: %s: %s\n", step, site, path.c_str(), strerror(saved));
    errno = saved;
}

// Keeps the protection attributes a parent directory had while an entry is
// made or removed in it, and puts them back when it goes.
class parent_unlock {
public:
    // Borrows the descriptor, which must stay open until this object is gone.
    explicit parent_unlock(int dirFd) : fd_(dirFd) {}
    ~parent_unlock()
    {
        if (flags_ != 0)
            lock_fd(fd_, flags_);
    }
    // Clears them; true when some were cleared (worth trying again).
    bool unlock()
    {
        // Flags already saved are kept. Reading them again after clearing would return 0, and the
        // destructor would then restore nothing.
        if (flags_ == 0)
            flags_ = unlock_fd(fd_);
        return flags_ != 0;
    }

private:
    int fd_;
    int flags_ = 0;
};

// Runs `make` once more after clearing the parent's protection when it
// fails with EPERM.
template <typename Make>
int with_parent_retry(parent_unlock& parent, Make make)
{
    // The retry depends on unlock() leaving errno alone: when nothing could be cleared, the caller
    // still sees EPERM.
    int result = make();
    if (result < 0 && errno == EPERM && parent.unlock())
        result = make();
    return result;
}

// Makes a new target object; whatever holds its name is removed first, but
// only when there is something (most copies go to free names).
template <typename Make>
int make_fresh(sync_ctx& ctx, parent_unlock& parent, int dirFd, const char* name, Make make)
{
    // A result of 0 or more is success, since `make` returns either a descriptor or 0.
    int result = with_parent_retry(parent, make);
    if (result >= 0 || errno != EEXIST)
        return result;
    if (rm_object(ctx, dirFd, name) != 0)
        return -1;
    // rm_object puts back any parent protection it lifted itself, so this attempt may have to lift
    // it again.
    return with_parent_retry(parent, make);
}

// A source object replaced by another kind since it was listed counts as
// vanished.
int vanished_if_changed(int error)
{
    // ELOOP comes from a link where a file was expected, ENOTDIR from something other than a
    // directory, and ENXIO from opening a socket.
    return (error == ELOOP || error == ENOTDIR || error == ENXIO) ? ENOENT : error;
}

int copy_range_buffered(copy_callbacks& cb, int source, int target, off_t from, off_t to)
{
    // One buffer per copying thread, made at its first use.
    thread_local std::vector<char> own;
    // The buffer stays with its thread until the thread ends, so each copying thread can hold 16
    // MiB.
    std::vector<char>* buffer = &own;
    if (buffer->size() < kCopyBufferSize)
        buffer->resize(kCopyBufferSize);
    for (off_t offset = from; offset < to;) {
        size_t want = static_cast<size_t>(std::min<off_t>(to - offset, static_cast<off_t>(buffer->size())));
        ssize_t got = pread(source, buffer->data(), want, offset);
        if (got < 0 && errno == EINTR)
            continue;
        // An end of file before `to` means the source shrank; that returns 0 and counts as
        // success.
        if (got <= 0)
            return got;
        // pwrite may take less than it was given, so the rest is written from where it stopped.
        for (ssize_t written = 0; written < got;) {
            ssize_t put = pwrite(target, buffer->data() + written, static_cast<size_t>(got - written), offset + written);
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return -1;
            written += put;
        }
        offset += got;
        if (cb.progress && cb.progress(*cb.ctx, kEventData, static_cast<uint64_t>(got), nullptr, nullptr) != 0) {
            errno = ECANCELED;
            return -1;
        }
    }
    return 0;
}

// Copies [from, to) inside the kernel where it can (which may share blocks
// on file systems that allow it), else through the buffer.
int copy_range(copy_callbacks& cb, int source, int target, off_t from, off_t to)
{
    off_t in = from;
    off_t out = from;
    while (in < to) {
        size_t want = static_cast<size_t>(std::min<off_t>(to - in, static_cast<off_t>(kCopyChunk)));
        ssize_t moved = copy_file_range(source, &in, target, &out, want, 0);
        if (moved < 0 && errno == EINTR)
            continue;
        // The buffered copy resumes where the kernel stopped. If the first 16 MiB of 40 were moved
        // and the next call fails, it continues at 16 MiB.
        if (moved < 0)
            return copy_range_buffered(cb, source, target, in, to);
        if (moved == 0)
            return 0; // the source shrank
        if (cb.progress && cb.progress(*cb.ctx, kEventData, static_cast<uint64_t>(moved), nullptr, nullptr) != 0) {
            errno = ECANCELED;
            return -1;
        }
    }
    return 0;
}

int copy_data(copy_callbacks& cb, int source, int target, const struct stat& st)
{
    off_t size = st.st_size;
    if (size == 0)
        return 0;
    // Fewer allocated bytes than the size means holes: 8 blocks are 4096 bytes, so a file of 1 MiB
    // is sparse, while 16 blocks (8192 bytes) for a size of 5000 are not.
    bool sparse = static_cast<off_t>(st.st_blocks) * 512 < size;
    if (!sparse) {
        // A failed preallocation is logged at most; a real lack of space shows up in the copy
        // itself.
        if (static_cast<uint64_t>(size) >= kPreallocateMinimum && fallocate(target, 0, 0, size) != 0
            && errno != EOPNOTSUPP)
            sync_log(*cb.ctx, "warning: preallocate failed: %s\n", strerror(errno));
        posix_fadvise(source, 0, 0, POSIX_FADV_SEQUENTIAL);
        return copy_range(cb, source, target, 0, size);
    }
    // Only the data extents are copied; the holes stay holes.
    for (off_t position = 0; position < size;) {
        off_t data = lseek(source, position, SEEK_DATA);
        if (data < 0) {
            // No data follows this position, so the rest of the file is a hole.
            if (errno == ENXIO)
                break;
            return -1;
        }
        off_t hole = lseek(source, data, SEEK_HOLE);
        if (hole < 0)
            return -1;
        // The extent may reach past the size taken at the start if the file has grown since; the
        // excess is left out.
        if (copy_range(cb, source, target, data, std::min(hole, size)) != 0)
            return -1;
        position = hole;
    }
    // Nothing is written for a hole at the end, so without this the target would end at its last
    // data extent.
    return ftruncate(target, size);
}

int copy_file(copy_callbacks& cb, int sp, int dp, const attrs& record, const std::string& path)
{
    sync_ctx& ctx = *cb.ctx;
    const char* name = record.name.c_str();
    unique_fd source(openat(sp, name, kFileOpenFlags));
    struct stat st {};
    if (!source.valid() || fstat(source.get(), &st) != 0) {
        errno = vanished_if_changed(errno);
        report(ctx, "copy_file", 381, path);
        return -1;
    }
    // Checked on the open descriptor, so the type tested is that of the object whose bytes are
    // read.
    if (!S_ISREG(st.st_mode)) {
        errno = ENOENT; // no longer a file
        report(ctx, "copy_file", 381, path);
        return -1;
    }
    parent_unlock parent(dp);
    unique_fd target;
    if (!cb.metadata_only) {
        target.reset(make_fresh(ctx, parent, dp, name, [&] {
            // O_EXCL guarantees a new file, so data never goes into an object that already held
            // the name. Mode 0600 keeps other users out until the attributes are set.
            return openat(dp, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        }));
    } else {
        // Without data to copy, the existing target is opened just to set its attributes.
        target.reset(openat(dp, name, kFileOpenFlags));
    }
    if (!target.valid()) {
        report(ctx, "copy_file", 390, path);
        return -1;
    }
    if (!cb.metadata_only && copy_data(cb, source.get(), target.get(), st) != 0) {
        report(ctx, "copy_data", 184, path);
        return -1;
    }
    // Comes after the data, because a later write would move the modification time again.
    if (copy_set_attrs_fd(ctx, target.get(), record, source.get()) != 0) {
        report(ctx, "copy_file", 444, path);
        return -1;
    }
    return 0;
}

// Copies one entry of a directory being copied; false when the directory
// must stop (errno set).
bool copy_child(copy_callbacks& cb, int sourceFd, int targetFd, const attrs_ref& child, const std::string& path)
{
    if (copy_object(cb, sourceFd, targetFd, child, path) == 0)
        return true;
    // Saved before logging, which may change errno.
    int error = errno;
    if (error == ENOENT)
        sync_log(*cb.ctx, "warning: %s: %s, skipping\n", join(path, child->name.c_str()).c_str(), strerror(error));
    if (!is_skippable_error(error)) {
        sync_log(*cb.ctx, "%s:%u: error: %s\n", "copy_dir", 583, strerror(error));
        errno = error;
        return false;
    }
    // Pool threads share the counters. The mutex is not recursive, so a copy must not be started
    // by a thread that holds it.
    std::lock_guard<std::mutex> lock(cb.ctx->mutex);
    cb.ctx->counts.skipped++;
    return true;
}

// The entries of a new directory: its files in order on this thread, its
// subdirectories side by side on the run's pool (each with its subtree).
int copy_dir_contents(copy_callbacks& cb, int sourceFd, int targetFd, const attrs& record, const std::string& path)
{
    listing fromDisk;
    // A listing still held by the record is used as it is; otherwise the directory is read now,
    // without its sockets. The local listing keeps those records alive until the end of the
    // function.
    const listing* entries = record.dir.get();
    if (!entries) {
        if (scan_dir(sourceFd, true, fromDisk) != 0) {
            report(*cb.ctx, "copy_dir", 617, path);
            return -1;
        }
        entries = &fromDisk;
    }
    std::vector<attrs_ref> subdirs;
    for (const attrs_ref& child : *entries) {
        if (!child)
            continue;
        // Subdirectories are set aside until the other entries are done.
        if (child->is_dir()) {
            subdirs.push_back(child);
            continue;
        }
        if (!copy_child(cb, sourceFd, targetFd, child, path))
            return -1;
    }
    // errno belongs to one thread, so a failure on a pool thread is carried back here. The first
    // error is kept; subdirectories not yet begun are then skipped, while those under way run on.
    std::atomic<int> firstError { 0 };
    auto copySubdir = [&](size_t i) {
        if (firstError.load() == 0 && !copy_child(cb, sourceFd, targetFd, subdirs[i], path)) {
            int expected = 0;
            firstError.compare_exchange_strong(expected, errno);
        }
    };
    // The callback refers to local variables, so the pool's run() must not return before its last
    // call has ended.
    if (cb.ctx->pool)
        cb.ctx->pool->run(subdirs.size(), copySubdir, kSharedSubdirMinimum);
    else
        for (size_t i = 0; i < subdirs.size(); ++i)
            copySubdir(i);
    if (firstError.load() != 0) {
        errno = firstError.load();
        return -1;
    }
    return 0;
}

int copy_dir(copy_callbacks& cb, int sp, int dp, const attrs& record, const std::string& path)
{
    sync_ctx& ctx = *cb.ctx;
    const char* name = record.name.c_str();
    unique_fd source(openat(sp, name, kDirOpenFlags));
    if (!source.valid()) {
        errno = vanished_if_changed(errno);
        report(ctx, "copy_dir", 520, path);
        return -1;
    }
    parent_unlock parent(dp);
    if (!cb.metadata_only) {
        // Mode 0700 lets the run fill the directory while other users are kept out until its
        // attributes are set.
        if (make_fresh(ctx, parent, dp, name, [&] { return mkdirat(dp, name, 0700); }) != 0) {
            report(ctx, "copy_dir", 541, path);
            return -1;
        }
    }
    unique_fd target(openat(dp, name, kDirOpenFlags));
    if (!target.valid()) {
        report(ctx, "copy_dir", 660, path);
        return -1;
    }
    // The descriptor shows the file system really entered: when one is mounted here, its device
    // differs from ctx.source_dev.
    struct stat st {};
    if (fstat(source.get(), &st) != 0)
        return -1;
    // A directory on which another file system is mounted is made, not entered.
    bool enter = cb.descend && !cb.metadata_only && static_cast<uint64_t>(st.st_dev) == ctx.source_dev
        && !record.has_flag(kAttrsKeepContents);
    if (enter && copy_dir_contents(cb, source.get(), target.get(), record, path) != 0)
        return -1;
    // Its times and protection are set after its contents.
    if (copy_set_attrs_fd(ctx, target.get(), record, source.get()) != 0) {
        report(ctx, "copy_dir", 665, path);
        return -1;
    }
    return 0;
}

// Links, named pipes and device nodes are always made anew.
int copy_special(copy_callbacks& cb, int sp, int dp, const attrs& record, const std::string& path)
{
    sync_ctx& ctx = *cb.ctx;
    const char* name = record.name.c_str();
    char text[PATH_MAX];
    ssize_t textLength = 0;
    if (S_ISLNK(record.mode)) {
        // readlinkat adds no terminator, so one byte is left free for it.
        textLength = readlinkat(sp, name, text, sizeof text - 1);
        if (textLength < 0) {
            errno = errno == EINVAL ? ENOENT : errno; // no longer a link
            report(ctx, "copy_lnk", 699, path);
            return -1;
        }
        text[textLength] = '\0';
    }
    parent_unlock parent(dp);
    int made = make_fresh(ctx, parent, dp, name, [&] {
        if (S_ISLNK(record.mode))
            return symlinkat(text, dp, name);
        if (S_ISFIFO(record.mode))
            return mkfifoat(dp, name, 0600);
        // The record supplies the object type and device number; the permissions stay at 0600
        // until the attributes are set.
        return mknodat(dp, name, (record.mode & S_IFMT) | 0600, static_cast<dev_t>(record.rdev));
    });
    if (made != 0) {
        report(ctx, S_ISLNK(record.mode) ? "copy_lnk" : (S_ISFIFO(record.mode) ? "copy_fifo" : "copy_dev"), 711, path);
        return -1;
    }
    // Set by name, as the new object is not opened: a link has no contents to open, and opening a
    // device or a pipe could have effects.
    if (copy_set_attrs_at(ctx, dp, name, record, sp) != 0) {
        report(ctx, "copy_special", 724, path);
        return -1;
    }
    return 0;
}

int copy_by_type(copy_callbacks& cb, int sp, int dp, const attrs& record, const std::string& path)
{
    switch (record.mode & S_IFMT) {
    case S_IFREG:
        return copy_file(cb, sp, dp, record, path);
    case S_IFDIR:
        return copy_dir(cb, sp, dp, record, path);
    case S_IFLNK:
    case S_IFIFO:
    case S_IFCHR:
    case S_IFBLK:
        return copy_special(cb, sp, dp, record, path);
    // Whatever holds this name on the target is removed.
    case S_IFSOCK:
        // A socket belongs to the process that bound it: none is made.
        return rm_object(*cb.ctx, dp, record.name.c_str());
    default:
        sync_log(*cb.ctx, "Unsupported object type %o\n", record.mode & S_IFMT);
        errno = ENOTSUP;
        return -1;
    }
}

// Empties the directory through rm_object, which comes back here for subdirectories, and then
// removes it. The parent guard is the caller's and covers the final unlinkat; entries inside are
// guarded by their own rm_object calls.
int remove_dir_tree(sync_ctx& ctx, int dp, const char* name, parent_unlock& parent)
{
    unique_fd dir(openat(dp, name, kDirOpenFlags));
    if (!dir.valid())
        return errno == ENOENT ? 0 : -1;
    // The names are collected before the first removal, so that removing entries does not disturb
    // the reading of the directory.
    std::vector<std::string> names;
    if (read_dir_names(dir.get(), names) != 0)
        return -1;
    for (const std::string& child : names) {
        if (rm_object(ctx, dir.get(), child.c_str()) != 0)
            return -1;
    }
    return with_parent_retry(parent, [&] { return unlinkat(dp, name, AT_REMOVEDIR); });
}

} // namespace

// Returns the complete former flags for lock_fd, or 0 when nothing was cleared, which includes
// file systems without these flags. A file that is immutable and has another flag loses just the
// immutable bit, yet both are returned.
int unlock_fd(int fd)
{
    int saved = errno;
    int flags = 0;
    int result = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & kProtectionFsFlags) != 0) {
        int cleared = flags & ~kProtectionFsFlags;
        if (ioctl(fd, FS_IOC_SETFLAGS, &cleared) == 0)
            result = flags;
    }
    errno = saved;
    return result;
}

// Writes the whole flag word, so pass what unlock_fd returned; a lone protection bit would wipe
// the others. Failure is ignored, and errno is kept because this also runs while errors are being
// returned.
void lock_fd(int fd, int flags)
{
    int saved = errno;
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
    errno = saved;
}

int copy_object(copy_callbacks& cb, int sourceDirFd, int targetDirFd, const attrs_ref& record,
    const std::string& relativeParent)
{
    sync_ctx& ctx = *cb.ctx;
    std::string path = join(relativeParent, record->name.c_str());
    if (cb.progress && cb.progress(ctx, kEventBegin, 0, &record, nullptr) != 0) {
        errno = ECANCELED;
        return -1;
    }
    bool linked = false;
    // Directories have no hard links, and a run over metadata alone makes no names, so neither
    // asks the query.
    if (!cb.metadata_only && !record->is_dir() && cb.query) {
        std::string existing;
        hard_link_answer answer = cb.query(ctx, record, &existing);
        // Success without a done event: the member is marked pending and gets its name once its
        // group's target exists.
        if (answer == kLinkWait)
            return 0;
        // `existing` is relative to the target root, while the new name goes into the directory
        // already open.
        if (answer == kLinkLink) {
            if (make_link_at(ctx, existing, targetDirFd, record->name.c_str(), path) != 0) {
                report(ctx, "copy_object", 291, path);
                return -1;
            }
            linked = true;
        }
    }
    if (!linked && copy_by_type(cb, sourceDirFd, targetDirFd, *record, path) != 0)
        return -1;
    // Cancelling here reports ECANCELED although the object has already been made.
    if (cb.progress && cb.progress(ctx, linked ? kEventLinked : kEventDone, 0, &record, &path) != 0) {
        errno = ECANCELED;
        return -1;
    }
    return 0;
}

// A name that does not exist, or vanishes on the way, counts as removed. Directories go with
// everything below them.
int rm_object(sync_ctx& ctx, int dirFd, const char* name)
{
    struct statx st {};
    if (statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &st) != 0)
        return errno == ENOENT ? 0 : -1;
    bool isDir = S_ISDIR(st.stx_mode);
    if (isDir && makedev(st.stx_dev_major, st.stx_dev_minor) != ctx.target_dev) {
        errno = EXDEV; // another file system mounted in the target: never entered
        return -1;
    }
    // An immutable or append-only object refuses its own removal, and such a directory the removal
    // of its entries, whatever the parent allows. Other kinds are not opened, since opening a
    // device or a pipe could have effects.
    if ((st.stx_attributes & kProtectionAttributes) != 0 && (isDir || S_ISREG(st.stx_mode))) {
        unique_fd object(openat(dirFd, name, isDir ? kDirOpenFlags : kFileOpenFlags));
        if (object.valid())
            unlock_fd(object.get());
    }
    parent_unlock parent(dirFd);
    if (isDir)
        return remove_dir_tree(ctx, dirFd, name, parent);
    int result = with_parent_retry(parent, [&] { return unlinkat(dirFd, name, 0); });
    return (result != 0 && errno == ENOENT) ? 0 : result;
}

// For members that waited: their directory is no longer at hand as a descriptor, so it is opened
// again by path beneath the target root.
int make_link(sync_ctx& ctx, const std::string& existingPath, const attrs& parent, const char* name)
{
    std::string parentPath;
    if (!attrs_path(parent, nullptr, parentPath))
        return -1;
    unique_fd into(open_dir_beneath(ctx.target_fd.get(), parentPath));
    if (!into.valid()) {
        report(ctx, "make_link", 222, join(parentPath, name));
        return -1;
    }
    return make_link_at(ctx, existingPath, into.get(), name, join(parentPath, name));
}

int make_link_at(sync_ctx& ctx, const std::string& existingPath, int intoFd, const char* name, const std::string& path)
{
    // "d/e/f" splits into "d/e" and "f"; "f" alone gives an empty directory, which opens the root.
    size_t slash = existingPath.rfind('/');
    std::string existingDir = slash == std::string::npos ? std::string() : existingPath.substr(0, slash);
    std::string existingName = slash == std::string::npos ? existingPath : existingPath.substr(slash + 1);
    unique_fd from(open_dir_beneath(ctx.target_fd.get(), existingDir));
    // The directory of the existing object is opened first, so a failure there leaves the old
    // entry of the new name in place.
    if (!from.valid() || rm_object(ctx, intoFd, name) != 0) {
        report(ctx, "make_link", 222, path);
        return -1;
    }
    parent_unlock unlockedParent(intoFd);
    // Without flags linkat does not follow a final link, so a symbolic link is itself given the
    // second name.
    int result = with_parent_retry(unlockedParent, [&] { return linkat(from.get(), existingName.c_str(), intoFd, name, 0); });
    if (result != 0 && errno == EPERM) {
        // An immutable or append-only object refuses new names while protected.
        unique_fd object(openat(from.get(), existingName.c_str(), kFileOpenFlags));
        int flags = object.valid() ? unlock_fd(object.get()) : 0;
        if (flags != 0) {
            result = linkat(from.get(), existingName.c_str(), intoFd, name, 0);
            // Protection returns whether or not the link was made, and errno survives for the
            // report below.
            lock_fd(object.get(), flags);
        }
    }
    if (result != 0)
        report(ctx, "make_link", 228, path);
    return result;
}

// Making or removing entries moves a directory's times, so this has to run after the last change
// inside it.
int restore_dir_times(sync_ctx& ctx, const attrs& dir)
{
    const timespec times[2] = { dir.atime, dir.mtime };
    std::string path;
    if (!attrs_path(dir, nullptr, path))
        return -1;
    unique_fd target(open_dir_beneath(ctx.target_fd.get(), path));
    if (!target.valid())
        return -1;
    if (futimens(target.get(), times) == 0)
        return 0;
    if (errno != EPERM)
        return -1;
    // Protected directories refuse new times. If no flag could be lifted, the second attempt
    // simply returns its own error.
    int flags = unlock_fd(target.get());
    int result = futimens(target.get(), times);
    // Leaves the errno of futimens in place for the caller.
    if (flags != 0)
        lock_fd(target.get(), flags);
    return result;
}

} // namespace qvclone
