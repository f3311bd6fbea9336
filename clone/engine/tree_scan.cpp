#include "clone/engine/tree_scan.h"

#include "clone/engine/hard_links.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace qvclone {

namespace {

// At the root of a whole file system: directories whose contents belong to
// the running system (kernel views, devices, run-time and temporary files)
// are kept, but their contents are neither copied nor removed.
constexpr std::array<std::string_view, 5> kRootKeepContents = { "proc", "sys", "dev", "run", "tmp" };
// Made by each file system for itself: left out on both sides.
constexpr std::array<std::string_view, 1> kRootExcluded = { "lost+found" };

bool newer(const attrs_ref& a, const attrs_ref& b)
{
    if (a->mtime.tv_sec != b->mtime.tv_sec)
        return a->mtime.tv_sec < b->mtime.tv_sec;
    return a->mtime.tv_nsec < b->mtime.tv_nsec;
}

bool is_root_child(const sync_ctx& ctx, const attrs& dir)
{
    return ctx.volume_root && dir.parent && dir.parent->is_root();
}

bool keeps_contents(const sync_ctx& ctx, const attrs& dir)
{
    return is_root_child(ctx, dir)
        && std::find(kRootKeepContents.begin(), kRootKeepContents.end(), dir.name) != kRootKeepContents.end();
}

void drop_root_exclusions(const sync_ctx& ctx, const attrs& dir, listing& entries)
{
    if (!ctx.volume_root || !dir.is_root())
        return;
    std::erase_if(entries, [](const attrs_ref& entry) {
        return std::find(kRootExcluded.begin(), kRootExcluded.end(), entry->name) != kRootExcluded.end();
    });
}

// Whether a listing failure leaves the directory's contents alone instead
// of ending the reader: another mount, no access, or gone meanwhile.
bool is_keep_contents_error(int error)
{
    return error == EXDEV || error == EACCES || error == EPERM || error == ENOENT;
}

// Lists a source directory outside the mutex. 0, or the error that ends the
// reader; a directory that cannot be entered gets an empty listing.
int list_source_dir(sync_ctx& ctx, const attrs_ref& dir, listing& entries, const char* step)
{
    entries.clear();
    if (keeps_contents(ctx, *dir)) {
        dir->flags |= kAttrsKeepContents;
        return 0;
    }
    std::string path;
    if (!attrs_path(*dir, nullptr, path)) {
        sync_log(ctx, "%s:%u: error: %s\n", step, 1189u, strerror(errno));
        return errno;
    }
    unique_fd fd(open_dir_beneath(ctx.source_fd.get(), path));
    if (fd.valid() && scan_dir(fd.get(), true, entries, ctx.pool.get()) == 0) {
        drop_root_exclusions(ctx, *dir, entries);
        return 0;
    }
    int error = errno;
    entries.clear();
    if (is_keep_contents_error(error)) {
        dir->flags |= kAttrsKeepContents;
        return 0;
    }
    sync_log(ctx, "%s:%u: error: %s: %s\n", step, 1200u, path.c_str(), strerror(error));
    return error;
}

// Attaches a listing to its directory (under the mutex); registers hard
// links and gives subdirectories their parent.
void attach_listing(sync_ctx& ctx, const attrs_ref& dir, listing&& entries)
{
    for (const attrs_ref& entry : entries) {
        handle_src_hard_link(ctx, dir, entry);
        if (entry->is_dir())
            entry->parent = dir;
    }
    auto count = static_cast<uint32_t>(entries.size());
    ctx.progress.records_listed += count;
    if (!ctx.volume_root) {
        // No volume figures to start from: the total grows as the source is listed.
        ctx.progress.expected_records += count;
        ctx.progress.total += static_cast<uint64_t>(count) * 1000;
    }
    dir->dir = std::make_unique<listing>(std::move(entries));
    dir->flags |= kAttrsListed;
    ctx.listed_dirs.push_back(dir);
}

// Lists everything below a directory the target lacks, so that one
// operation can copy it whole. 0 or the error that ends the reader.
int scan_tree(sync_ctx& ctx, const attrs_ref& top)
{
    std::vector<attrs_ref> stack { top };
    while (!stack.empty()) {
        attrs_ref node = std::move(stack.back());
        stack.pop_back();
        std::unique_lock<std::mutex> lock(ctx.mutex);
        if (ctx.stop)
            return 0;
        if (!node->has_flag(kAttrsListed)) {
            lock.unlock();
            listing entries;
            if (int error = list_source_dir(ctx, node, entries, "scan_tree"))
                return error;
            lock.lock();
            attach_listing(ctx, node, std::move(entries));
        }
        if (!node->dir)
            continue;
        for (const attrs_ref& entry : *node->dir) {
            count_data(ctx, estimate_copy_size(ctx, *entry));
            if (entry->is_dir()) {
                entry->flags |= kAttrsCopyWhole;
                stack.push_back(entry);
            }
        }
    }
    return 0;
}

void finish_listing(sync_ctx& ctx)
{
    sync_log(ctx, "Scanned %u records (expected: %u)\n", ctx.progress.records_listed, ctx.progress.expected_records);
    int64_t correction = (static_cast<int64_t>(ctx.progress.records_listed) - ctx.progress.expected_records) * 1000;
    int64_t total = static_cast<int64_t>(ctx.progress.total) + correction;
    ctx.progress.total = static_cast<uint64_t>(std::max<int64_t>(total, 0));
    queue_close(ctx, ctx.dir_queue);
}

// Serves one directory of the new-directory queue: walks its subtree and
// queues its copy. False when the reader is to end (error in *error).
bool serve_new_dir(sync_ctx& ctx, std::unique_lock<std::mutex>& lock, const attrs_ref& dir, int* error)
{
    lock.unlock();
    *error = scan_tree(ctx, dir);
    lock.lock();
    if (*error != 0)
        return false;
    return push_op(ctx, lock, kOpCopy, dir, nullptr);
}

// Lists one directory popped from the heap; false when the reader is to end.
bool list_heap_dir(sync_ctx& ctx, std::unique_lock<std::mutex>& lock, const attrs_ref& dir,
    std::vector<attrs_ref>& heap, int* error)
{
    lock.unlock();
    listing entries;
    *error = list_source_dir(ctx, dir, entries, "src_reader_thread");
    lock.lock();
    if (*error != 0)
        return false;
    if (dir->has_flag(kAttrsListed))
        return true; // a subtree walk listed it meanwhile
    bool compare = !dir->has_flag(kAttrsKeepContents);
    attach_listing(ctx, dir, std::move(entries));
    for (const attrs_ref& entry : *dir->dir) {
        if (entry->is_dir()) {
            heap.push_back(entry);
            std::push_heap(heap.begin(), heap.end(), newer);
        }
    }
    // A directory whose contents are kept is not compared: nothing inside
    // it is copied or removed.
    return !compare || queue_push(ctx, lock, ctx.dir_queue, dir);
}

} // namespace

int src_reader_thread(sync_ctx& ctx)
{
    std::vector<attrs_ref> heap { ctx.root };
    std::unique_lock<std::mutex> lock(ctx.mutex);
    bool listingDone = false;
    int error = 0;
    while (!ctx.stop) {
        if (heap.empty() && !listingDone) {
            finish_listing(ctx);
            listingDone = true;
        }
        attrs_ref newDir;
        if (queue_pop(ctx, lock, ctx.new_dir_queue, heap.empty(), newDir)) {
            if (!serve_new_dir(ctx, lock, newDir, &error))
                break;
            continue;
        }
        if (heap.empty())
            break; // the new-directory queue is closed and drained
        std::pop_heap(heap.begin(), heap.end(), newer);
        attrs_ref dir = std::move(heap.back());
        heap.pop_back();
        if (dir->has_flag(kAttrsListed))
            continue; // its subtree was walked already
        if (!list_heap_dir(ctx, lock, dir, heap, &error))
            break;
    }
    if (error != 0)
        stop_run(ctx);
    queue_close(ctx, ctx.dir_queue);
    queue_close(ctx, ctx.op_queue);
    return error;
}

void schedule_copy(sync_ctx& ctx, std::unique_lock<std::mutex>& lock, const attrs_ref& parent, const attrs_ref& child)
{
    if (!child->is_dir()) {
        if (child->has_flag(kAttrsIsHardLink) && !link_has_master(ctx, *child)) {
            child->flags |= kAttrsLinkPending;
            return;
        }
        count_data(ctx, estimate_copy_size(ctx, *child));
        push_op(ctx, lock, kOpCopy, parent, child);
        return;
    }
    child->flags |= kAttrsCopyWhole;
    // Never bounded: the target reader must not wait on the source reader,
    // which may itself be waiting to hand it a directory.
    ctx.new_dir_queue.items.push_back(child);
    ctx.cond.notify_all();
}

} // namespace qvclone
