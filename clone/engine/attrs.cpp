/*
 * Reads directories and their entries' metadata into records, and answers questions about those
 * records. scan_dir ties the reading together: it lists the names, stats each one, possibly on
 * several threads, and repeats this if the directory changed meanwhile. Extended attributes are
 * not part of a scan; they are loaded into a record separately, and a flag tells "none" from "not
 * read". Records know their parent, from which a relative path can be built, and directories may
 * own a listing that can be dropped as a whole tree. Failures are reported through errno.
 */
#include "clone/engine/attrs.h"

#include "clone/engine/work_pool.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qvclone {

namespace {

constexpr size_t kDirentBufferSize = 64 * 1024;
// A directory that keeps changing while it is read is taken as last read.
constexpr int kRelistAttempts = 3;
constexpr unsigned kStatxMask = STATX_BASIC_STATS;
// Below this many entries a directory is read by its reader alone.
constexpr size_t kSharedStatMinimum = 32;

// Must match the kernel's getdents64 record field for field, as the buffer is read through it. The
// name ends with a null byte, and d_reclen, not the name's length, leads to the next record.
struct linux_dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

timespec to_timespec(const statx_timestamp& t)
{
    return timespec { static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec) };
}

bool same_time(const statx_timestamp& a, const statx_timestamp& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

int read_dir_names(int dirFd, std::vector<std::string>& names)
{
    names.clear();
    // The descriptor keeps its position, so without the rewind a second listing of the same
    // directory would come back empty.
    if (lseek(dirFd, 0, SEEK_SET) < 0)
        return -1;
    // One buffer per thread for all its listings.
    thread_local std::vector<char> buffer(kDirentBufferSize);
    for (;;) {
        long got = syscall(SYS_getdents64, dirFd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            return 0;
        // One call returns several whole records of varying length. With got = 56 and records of
        // 24 and 32 bytes, the offsets are 0 and 24, and the loop ends at 56.
        for (long offset = 0; offset < got;) {
            auto* entry = reinterpret_cast<linux_dirent64*>(buffer.data() + offset);
            offset += entry->d_reclen;
            const char* name = entry->d_name;
            if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
                continue;
            names.emplace_back(name);
        }
    }
}

namespace {

// The empty path with AT_EMPTY_PATH asks about the open directory itself.
int stat_dir_times(int dirFd, struct statx& st)
{
    return statx(dirFd, "", AT_EMPTY_PATH, STATX_MTIME | STATX_CTIME, &st);
}

// Reads every entry's attributes, on the pool's threads when there is one.
// An entry removed since its name was read is left out.
int stat_entries(int dirFd, const std::vector<std::string>& names, listing& out, work_pool* pool)
{
    // Both vectors get their full size before the work starts, so each index writes its own slots
    // and the threads need no lock.
    out.assign(names.size(), nullptr);
    std::vector<int> errors(names.size(), 0);
    // errno belongs to the thread that failed, so it is saved by index for the caller's thread to
    // read afterwards.
    auto statOne = [&](size_t i) {
        auto record = std::make_shared<attrs>();
        if (stat_entry(dirFd, names[i].c_str(), *record) == 0)
            out[i] = std::move(record);
        else
            errors[i] = errno;
    };
    if (pool) {
        pool->run(names.size(), statOne, kSharedStatMinimum);
    } else {
        for (size_t i = 0; i < names.size(); ++i)
            statOne(i);
    }
    for (int error : errors) {
        // Of several errors the first in name order is returned, whichever thread met it. ENOENT
        // leaves a null slot, which is erased below.
        if (error != 0 && error != ENOENT) {
            errno = error;
            return -1;
        }
    }
    std::erase(out, nullptr);
    return 0;
}

} // namespace

// Has a directory's mode but no name and no parent.
attrs_ref make_root_record()
{
    auto root = std::make_shared<attrs>();
    root->mode = S_IFDIR;
    return root;
}

// Leaves the extended attributes and their known flag alone; load_xattrs_at sets those.
void fill_attrs(attrs& record, const struct statx& st, const char* name)
{
    record.name = name;
    record.atime = to_timespec(st.stx_atime);
    record.mtime = to_timespec(st.stx_mtime);
    record.ctime = to_timespec(st.stx_ctime);
    record.uid = st.stx_uid;
    record.gid = st.stx_gid;
    record.mode = st.stx_mode;
    // A bit missing from stx_attributes_mask is one the file system does not report, so its value
    // says nothing and is masked out.
    record.file_attributes = st.stx_attributes & st.stx_attributes_mask & kMirroredFileAttributes;
    record.ino = st.stx_ino;
    record.dev = makedev(st.stx_dev_major, st.stx_dev_minor);
    record.nlink = st.stx_nlink;
    record.rdev = makedev(st.stx_rdev_major, st.stx_rdev_minor);
    record.size = st.stx_size;
    record.blocks = st.stx_blocks;
}

int stat_entry(int dirFd, const char* name, attrs& record)
{
    struct statx st {};
    // Describes a link itself and does not set off an automount by looking at its mount point.
    if (statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatxMask, &st) != 0)
        return -1;
    fill_attrs(record, st, name);
    return 0;
}

// Finds the object by the record's own name, so the record must be filled first. An empty list is
// stored as null with the known flag set; on failure the record stays as it was.
int load_xattrs_at(int dirFd, attrs& record)
{
    xattr_list xattrs;
    if (read_xattrs_at(dirFd, record.name.c_str(), xattrs) != 0)
        return -1;
    record.xattrs = xattrs.empty() ? nullptr : std::make_unique<xattr_list>(std::move(xattrs));
    record.xattrs_known = true;
    return 0;
}

// Setting an extended attribute updates the change time, so a target changed later than its source
// is taken to be up to date. Source 100.4 s against target 100.5 s gives false. Equal times give
// true, since they do not tell which change came first.
bool xattrs_may_differ(const attrs& source, const attrs& target)
{
    if ((source.mode & S_IFMT) != (target.mode & S_IFMT))
        return false; // made again anyway
    if (source.ctime.tv_sec != target.ctime.tv_sec)
        return source.ctime.tv_sec > target.ctime.tv_sec;
    return source.ctime.tv_nsec >= target.ctime.tv_nsec;
}

// Returns the entries sorted by name. The directory's times are taken before and after the
// reading, as a name added or removed in between changes them; each new attempt replaces the
// previous result.
int scan_dir(int dirFd, bool skipSockets, listing& out, work_pool* pool)
{
    std::vector<std::string> names;
    for (int attempt = 0;; ++attempt) {
        struct statx before {}, after {};
        if (stat_dir_times(dirFd, before) != 0 || read_dir_names(dirFd, names) != 0)
            return -1;
        if (stat_entries(dirFd, names, out, pool) != 0)
            return -1;
        if (skipSockets)
            std::erase_if(out, [](const attrs_ref& entry) { return S_ISSOCK(entry->mode); });
        if (stat_dir_times(dirFd, after) != 0)
            return -1;
        bool unchanged = same_time(before.stx_mtime, after.stx_mtime) && same_time(before.stx_ctime, after.stx_ctime);
        // Attempts count from 0, so the third one (2 + 1 >= 3) is accepted even if the directory
        // changed again.
        if (unchanged || attempt + 1 >= kRelistAttempts)
            break;
    }
    std::sort(out.begin(), out.end(), [](const attrs_ref& a, const attrs_ref& b) { return a->name < b->name; });
    return 0;
}

// Builds the path relative to the root record, which itself adds nothing. On failure `out` keeps
// its old content.
bool attrs_path(const attrs& dir, const char* leaf, std::string& out)
{
    std::vector<const std::string*> parts;
    size_t length = leaf ? strlen(leaf) : 0;
    for (const attrs* node = &dir; node && !node->is_root(); node = node->parent.get()) {
        parts.push_back(&node->name);
        // One more for each separator: directories a and b with leaf c give 1 + 2 + 2 = 5, the
        // length of "a/b/c". Without a leaf the count is one too high, which the limit and the
        // reserve tolerate.
        length += node->name.size() + 1;
    }
    if (length >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    out.clear();
    out.reserve(length);
    // The names were collected from the innermost directory upwards, so they are joined in
    // reverse.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (!out.empty())
            out += '/';
        out += **it;
    }
    if (leaf) {
        if (!out.empty())
            out += '/';
        out += leaf;
    }
    return true;
}

bool same_xattrs(const attrs& a, const attrs& b)
{
    // Lists that were not read count as different, so a caller never takes missing knowledge for
    // equality.
    if (!a.xattrs_known || !b.xattrs_known)
        return false;
    // Null stands for no attributes, so two nulls are equal and one null differs from a stored
    // list.
    if (!a.xattrs || !b.xattrs)
        return !a.xattrs && !b.xattrs;
    return *a.xattrs == *b.xattrs;
}

void drop_listings(attrs& dir)
{
    if (!dir.dir)
        return;
    // Detached first, so `dir` has no listing while its subtree is taken apart. The recursion also
    // empties directories whose records are still held elsewhere; merely releasing this listing
    // would leave theirs in place.
    std::unique_ptr<listing> entries = std::move(dir.dir);
    for (const attrs_ref& entry : *entries) {
        if (entry && entry->is_dir())
            drop_listings(*entry);
    }
}

} // namespace qvclone
