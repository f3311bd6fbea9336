// The target reader: lists the target's counterpart of each source directory
// and decides, name by name, what the copy thread does.

#include "clone/engine/hard_links.h"
#include "clone/engine/tree_scan.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace qvclone {

namespace {

enum class decision { unchanged, copy, copy_meta };

bool same_time(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the object itself (not its metadata) must be made again.
bool content_differs(const attrs& s, const attrs& t)
{
    if ((s.mode & S_IFMT) != (t.mode & S_IFMT))
        return true;
    if (s.is_regular())
        return s.size != t.size || !same_time(s.mtime, t.mtime);
    if (S_ISCHR(s.mode) || S_ISBLK(s.mode))
        return s.rdev != t.rdev;
    if (S_ISLNK(s.mode))
        return s.size != t.size; // the length of the link's text
    return false;
}

// Metadata: owner and group (unless owners are not kept), mode, file
// attributes, extended attributes and ACLs, and the modification time of
// objects other than files (whose time was compared with their data).
bool metadata_equal(const sync_ctx& ctx, const attrs& s, const attrs& t)
{
    if (!ctx.no_owners && (s.uid != t.uid || s.gid != t.gid))
        return false;
    if (s.mode != t.mode || s.file_attributes != t.file_attributes)
        return false;
    if (!s.is_regular() && !same_time(s.mtime, t.mtime))
        return false;
    return !xattrs_may_differ(s, t) || same_xattrs(s, t);
}

decision decide(sync_ctx& ctx, std::unique_lock<std::mutex>& lock, const attrs_ref& s, const attrs& t)
{
    bool hardLink = s->has_flag(kAttrsIsHardLink);
    if (hardLink) {
        dst_link_answer answer = handle_dst_hard_link(ctx, *s, t);
        if (answer == kDstSameObject)
            return decision::unchanged;
        if (answer == kDstOtherObject)
            return decision::copy;
    }
    if (content_differs(*s, t))
        return decision::copy;
    if (hardLink && got_hard_link_target(ctx, lock, *s, t.ino, nullptr) != 0)
        return decision::copy;
    return metadata_equal(ctx, *s, t) ? decision::unchanged : decision::copy_meta;
}

void compare_entry(sync_ctx& ctx, std::unique_lock<std::mutex>& lock, const attrs_ref& dir, const attrs_ref& s,
    const attrs& t)
{
    switch (decide(ctx, lock, s, t)) {
    case decision::copy:
        schedule_copy(ctx, lock, dir, s);
        break;
    case decision::copy_meta:
        push_op(ctx, lock, kOpCopyMeta, dir, s);
        break;
    case decision::unchanged: {
        uint64_t bytes = estimate_copy_size(ctx, *s);
        ctx.progress.done += 1000 + bytes;
        count_data(ctx, bytes);
        break;
    }
    }
}

// Walks the two sorted listings side by side (under the mutex).
void compare_listings(sync_ctx& ctx, std::unique_lock<std::mutex>& lock, const attrs_ref& dir, const listing& target)
{
    const listing& source = *dir->dir;
    size_t i = 0;
    size_t j = 0;
    while (i < source.size() || j < target.size()) {
        int order = i == source.size() ? 1 : (j == target.size() ? -1 : source[i]->name.compare(target[j]->name));
        if (order < 0) {
            schedule_copy(ctx, lock, dir, source[i++]);
        } else if (order > 0) {
            push_op(ctx, lock, kOpRemove, dir, target[j++]);
        } else {
            compare_entry(ctx, lock, dir, source[i++], *target[j++]);
        }
    }
}

// The root itself is no entry of any listing: its own metadata is compared here.
int compare_root(sync_ctx& ctx, std::unique_lock<std::mutex>& lock)
{
    attrs target;
    struct statx st {};
    if (statx(ctx.target_fd.get(), "", AT_EMPTY_PATH, STATX_BASIC_STATS, &st) != 0)
        return -1;
    fill_attrs(target, st, "");
    xattr_list xattrs;
    if (read_xattrs_fd(ctx.target_fd.get(), xattrs) != 0)
        return -1;
    if (!xattrs.empty())
        target.xattrs = std::make_unique<xattr_list>(std::move(xattrs));
    target.xattrs_known = true;
    if (!metadata_equal(ctx, *ctx.root, target) || !same_xattrs(*ctx.root, target))
        push_op(ctx, lock, kOpCopyMeta, ctx.root, nullptr);
    return 0;
}

// Reads the extended attributes of both sides for the names whose source
// changed after its target copy was written (without the mutex: nothing
// else touches these records before the comparison). 0 or the error.
int load_changed_xattrs(sync_ctx& ctx, const attrs& dir, const std::string& path, int targetFd, const listing& target)
{
    if (!dir.dir)
        return 0;
    const listing& source = *dir.dir;
    unique_fd sourceFd;
    for (size_t i = 0, j = 0; i < source.size() && j < target.size();) {
        int order = source[i]->name.compare(target[j]->name);
        if (order != 0) {
            (order < 0 ? i : j)++;
            continue;
        }
        attrs& s = *source[i++];
        attrs& t = *target[j++];
        if (!xattrs_may_differ(s, t))
            continue;
        if (!sourceFd.valid())
            sourceFd.reset(open_dir_beneath(ctx.source_fd.get(), path));
        if (!sourceFd.valid() || load_xattrs_at(sourceFd.get(), s) != 0 || load_xattrs_at(targetFd, t) != 0) {
            if (errno == ENOENT)
                continue; // gone meanwhile: the comparison sees them as different
            sync_log(ctx, "%s:%u: error: %s: %s\n", "dst_reader_thread", 1500u, path.c_str(), strerror(errno));
            return errno;
        }
    }
    return 0;
}

// Lists the target's counterpart of `dir` (without the mutex). 0, or the
// error that ends the reader; *compare tells whether to compare at all.
int list_target_dir(sync_ctx& ctx, const attrs& dir, listing& entries, bool* compare)
{
    *compare = false;
    std::string path;
    if (!attrs_path(dir, nullptr, path))
        return errno;
    unique_fd fd(open_dir_beneath(ctx.target_fd.get(), path));
    if (fd.valid() && scan_dir(fd.get(), false, entries, ctx.pool.get()) == 0) {
        if (ctx.volume_root && dir.is_root())
            std::erase_if(entries, [](const attrs_ref& entry) { return entry->name == "lost+found"; });
        *compare = true;
        return load_changed_xattrs(ctx, dir, path, fd.get(), entries);
    }
    int error = errno;
    // No access, another file system mounted there, or gone: nothing inside changes.
    if (error == EACCES || error == EXDEV || error == ENOENT || error == ELOOP) {
        sync_log(ctx, "warning: %s: %s\n", path.c_str(), strerror(error));
        return 0;
    }
    sync_log(ctx, "%s:%u: error: %s: %s\n", "dst_reader_thread", 1494u, path.c_str(), strerror(error));
    return error;
}

void finish_comparing(sync_ctx& ctx, std::unique_lock<std::mutex>& lock, bool closed)
{
    if (closed)
        schedule_unmatched_links(ctx, lock);
    sync_log(ctx, "Finished scanning destination (data: %llu bytes, expected %llu)\n",
        static_cast<unsigned long long>(ctx.progress.data_counted),
        static_cast<unsigned long long>(ctx.progress.expected_data));
    if (ctx.progress.data_counted < ctx.progress.expected_data) {
        uint64_t shortfall = ctx.progress.expected_data - ctx.progress.data_counted;
        ctx.progress.total = ctx.progress.total > shortfall ? ctx.progress.total - shortfall : 0;
    }
}

} // namespace

int dst_reader_thread(sync_ctx& ctx)
{
    std::unique_lock<std::mutex> lock(ctx.mutex);
    int error = 0;
    bool closed = false;
    while (!ctx.stop) {
        attrs_ref dir;
        if (!queue_pop(ctx, lock, ctx.dir_queue, true, dir)) {
            closed = !ctx.stop;
            break;
        }
        if (dir->has_flag(kAttrsCopyWhole) || (dir->parent && dir->parent->has_flag(kAttrsCopyWhole))) {
            dir->flags |= kAttrsCopyWhole;
            continue;
        }
        if (dir->is_root() && compare_root(ctx, lock) != 0) {
            error = errno;
            break;
        }
        lock.unlock();
        listing target;
        bool compare = false;
        error = list_target_dir(ctx, *dir, target, &compare);
        lock.lock();
        if (error != 0)
            break;
        if (compare && dir->dir)
            compare_listings(ctx, lock, dir, target);
        // Nothing reads this listing again; what operations took lives on with them.
        dir->dir.reset();
        if (report_progress(ctx) != 0) {
            sync_log(ctx, "%s:%u: error: %s\n", "dst_reader_thread", 1505u, strerror(ECANCELED));
            error = ECANCELED;
            break;
        }
    }
    if (error == 0)
        finish_comparing(ctx, lock, closed);
    else
        stop_run(ctx);
    queue_close(ctx, ctx.new_dir_queue);
    return error;
}

} // namespace qvclone
