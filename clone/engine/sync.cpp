/*
 * Runs a mirror with two reader threads and the calling thread, which pops operations from a queue
 * and carries them out. One context is shared: its mutex guards the queues, counters and stop
 * flag, and the copy loop releases it during file work, when the copy callbacks take it
 * themselves. The end of copying or a nonzero progress result sets stop; the readers are joined
 * before leftover records are released and the report is filled in.
 */
#include "clone/engine/sync.h"

#include "clone/engine/attr_transfer.h"
#include "clone/engine/hard_links.h"
#include "clone/engine/object_copy.h"
#include "clone/engine/run_setup.h"
#include "clone/engine/tree_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unordered_set>

namespace qvclone {

namespace {

constexpr uint32_t kTracedOperations = 200;
constexpr size_t kLogLineSize = 8192;

const char* op_name(sync_op_code code)
{
    switch (code) {
    case kOpCopy:
        return "COPY";
    case kOpRemove:
        return "REMOVE";
    case kOpCopyMeta:
        return "COPY_META";
    }
    return "?";
}

// The copy thread keeps the last parent's two directories open: the
// operations of one directory come in a row.
struct parent_dirs {
    const attrs* parent = nullptr;
    std::string path;
    unique_fd source;
    unique_fd target;

    // The cached parent is cleared first and set again only after both opens succeed, so a failure
    // midway cannot leave a half-open pair that passes as valid for the next operation.
    int open(sync_ctx& ctx, const attrs& dir)
    {
        if (parent == &dir && source.valid() && target.valid())
            return 0;
        parent = nullptr;
        source.reset();
        target.reset();
        if (!attrs_path(dir, nullptr, path))
            return -1;
        source.reset(open_dir_beneath(ctx.source_fd.get(), path));
        if (!source.valid())
            return -1;
        target.reset(open_dir_beneath(ctx.target_fd.get(), path));
        if (!target.valid())
            return -1;
        parent = &dir;
        return 0;
    }
};

// Without a child, an operation is about op.parent itself. Updating a regular file or directory in
// place leaves the entries of its parent alone, so account_op need not mark that parent for a time
// restore.
bool copy_meta_of_regular_or_dir(const sync_op& op)
{
    const attrs& object = op.child ? *op.child : *op.parent;
    return op.code == kOpCopyMeta && (object.is_regular() || object.is_dir());
}

// Takes ctx.mutex for the whole event, so the caller must not hold it. A file whose events carry
// 5000 bytes adds 6000 to done: its data plus 1000 for the object.
int copy_progress_cb(sync_ctx& ctx, copy_event_kind kind, uint64_t bytes, const attrs_ref* record,
    const std::string* target_path)
{
    std::unique_lock<std::mutex> lock(ctx.mutex);
    switch (kind) {
    case kEventBegin:
    case kEventData:
        ctx.progress.done += bytes;
        break;
    case kEventLinked:
        ctx.progress.done += 1000;
        ctx.counts.linked++;
        break;
    case kEventDone:
        ctx.progress.done += 1000;
        if (!ctx.copying_metadata)
            ctx.counts.copied++;
        if (record && (*record)->has_flag(kAttrsIsHardLink)
            && got_hard_link_target(ctx, lock, **record, 0, target_path) != 0)
            return -1;
        break;
    }
    return report_progress(ctx);
}

hard_link_answer hard_link_query_cb(sync_ctx& ctx, const attrs_ref& record, std::string* path_out)
{
    std::lock_guard<std::mutex> lock(ctx.mutex);
    return check_hard_link(ctx, record, path_out);
}

void trace_op(sync_ctx& ctx, const sync_op& op)
{
    // The first 200 operations are logged, the next one logs the notice and raises the counter to
    // 201, and later ones return here.
    if (ctx.ops_traced > kTracedOperations)
        return;
    if (ctx.ops_traced++ == kTracedOperations) {
        sync_log(ctx, "More operations follow (silenced)\n");
        return;
    }
    std::string path;
    attrs_path(*op.parent, op.child ? op.child->name.c_str() : nullptr, path);
    sync_log(ctx, "%s /%s\n", op_name(op.code), path.c_str());
}

int remove_op(sync_ctx& ctx, parent_dirs& dirs, const sync_op& op)
{
    if (dirs.open(ctx, *op.parent) != 0 || rm_object(ctx, dirs.target.get(), op.child->name.c_str()) != 0) {
        // Logging may overwrite errno, which copy_thread reads after the return to choose between
        // skipping and ending the run.
        int error = errno;
        sync_log(ctx, "%s:%u: error: %s/%s: %s\n", "remove_op", 1652u, dirs.path.c_str(), op.child->name.c_str(),
            strerror(error));
        errno = error;
        return -1;
    }
    return 0;
}

int copy_op(sync_ctx& ctx, parent_dirs& dirs, const sync_op& op)
{
    const attrs_ref& object = op.child ? op.child : op.parent;
    copy_callbacks callbacks;
    callbacks.ctx = &ctx;
    callbacks.progress = copy_progress_cb;
    callbacks.query = hard_link_query_cb;
    callbacks.metadata_only = op.code == kOpCopyMeta;
    // The root has no parent directory to open and exists on both sides already, so only its
    // attributes are transferred, between the two root descriptors.
    if (object->is_root())
        return copy_set_attrs_fd(ctx, ctx.target_fd.get(), *object, ctx.source_fd.get());
    const attrs& parent = op.child ? *op.parent : *op.parent->parent;
    if (dirs.open(ctx, parent) != 0) {
        int error = errno;
        sync_log(ctx, "%s:%u: error: %s\n", "copy_op", 1601u, strerror(error));
        errno = error;
        return -1;
    }
    int result = copy_object(callbacks, dirs.source.get(), dirs.target.get(), object, dirs.path);
    if (result != 0 && errno != EACCES) {
        int error = errno;
        sync_log(ctx, "%s:%u: error: /%s: %s\n", "copy_op", 1613u, object->name.c_str(), strerror(error));
        errno = error;
    }
    return result;
}

// Records what an operation did (under the mutex); false when the run ends.
bool account_op(sync_ctx& ctx, const sync_op& op, int result, int error, int* runError)
{
    // Permission errors and vanished objects cost only this operation; any other error is kept in
    // runError and ends the loop.
    if (result != 0) {
        if (is_skippable_error(error)) {
            ctx.counts.skipped++;
            return true;
        }
        sync_log(ctx, "%s:%u: error: %s\n", "copy_thread", 1725u, strerror(error));
        *runError = error;
        return false;
    }
    // Plain copies are not counted here, because copy_progress_cb counts them as each object ends,
    // which also covers the contents of a copied subtree.
    if (op.code == kOpRemove)
        ctx.counts.removed++;
    else if (op.code == kOpCopyMeta)
        ctx.counts.meta_updated++;
    // Making or removing an entry changes its directory's times.
    if (!copy_meta_of_regular_or_dir(op))
        ctx.touched_dirs.push_back(op.child ? op.parent : op.parent->parent);
    return true;
}

// Runs after the loop, since a later operation in the same directory would change its times again.
// The set drops repeats: ten files copied into one directory record it ten times but restore it
// once. Null entries are passed over, and a failed restore is only logged.
void restore_touched_dirs(sync_ctx& ctx)
{
    std::unordered_set<const attrs*> seen;
    for (const attrs_ref& dir : ctx.touched_dirs) {
        if (!dir || !seen.insert(dir.get()).second)
            continue;
        if (restore_dir_times(ctx, *dir) != 0) {
            std::string path;
            attrs_path(*dir, nullptr, path);
            sync_log(ctx, "warning: %s: times not restored: %s\n", path.c_str(), strerror(errno));
        }
    }
    ctx.touched_dirs.clear();
}

int copy_thread(sync_ctx& ctx)
{
    parent_dirs dirs;
    int runError = 0;
    std::unique_lock<std::mutex> lock(ctx.mutex);
    while (!ctx.stop) {
        sync_op op;
        if (!queue_pop(ctx, lock, ctx.op_queue, true, op))
            break;
        trace_op(ctx, op);
        // Set before the mutex is released, because copy_progress_cb reads it during the operation
        // to tell copies from attribute updates.
        ctx.copying_metadata = op.code == kOpCopyMeta;
        lock.unlock();
        int result = op.code == kOpRemove ? remove_op(ctx, dirs, op) : copy_op(ctx, dirs, op);
        int error = errno;
        lock.lock();
        if (result == 0 && op.code == kOpCopy && !op.child)
            drop_listings(*op.parent); // a whole directory copied: its listings are done with
        if (!account_op(ctx, op, result, error, &runError))
            break;
    }
    restore_touched_dirs(ctx);
    return runError;
}

// Releases what an early end left in the queues and the records' cycles.
void tear_down(sync_ctx& ctx)
{
    std::lock_guard<std::mutex> lock(ctx.mutex);
    ctx.dir_queue.items.clear();
    ctx.op_queue.items.clear();
    ctx.new_dir_queue.items.clear();
    ctx.links.clear();
    // The list holds weak references, so directories already freed are skipped; dropping the
    // listing of the others breaks the loop of references that would keep them alive.
    for (const std::weak_ptr<attrs>& weak : ctx.listed_dirs) {
        if (attrs_ref dir = weak.lock())
            dir->dir.reset();
    }
    ctx.listed_dirs.clear();
}

} // namespace

// Takes only log_mutex, so it can be called with ctx.mutex held, as trace_op does. Text beyond
// 8191 characters is cut off.
void sync_log(sync_ctx& ctx, const char* format, ...)
{
    char line[kLogLineSize];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(ctx.log_mutex);
    if (ctx.log)
        ctx.log(line);
    else
        fputs(line, stderr);
}

bool push_op(sync_ctx& ctx, std::unique_lock<std::mutex>& lock, sync_op_code code, attrs_ref parent, attrs_ref child)
{
    return queue_push(ctx, lock, ctx.op_queue, sync_op { code, std::move(parent), std::move(child) });
}

// Raises total only by data beyond the estimate. With 100 bytes expected and 90 counted, 30 more
// add 20 to total; a further 10 then add all 10.
void count_data(sync_ctx& ctx, uint64_t bytes)
{
    sync_progress& p = ctx.progress;
    uint64_t before = p.data_counted;
    p.data_counted += bytes;
    if (before >= p.expected_data)
        p.total += bytes;
    else if (p.data_counted > p.expected_data)
        p.total += p.data_counted - p.expected_data;
}

// Keeps ctx.mutex, held by copy_progress_cb, during the user's callback, so a slow callback also
// delays the readers. A nonzero result sets stop and wakes the waiting threads.
int report_progress(sync_ctx& ctx)
{
    if (ctx.stop)
        return -1; // stopping: no report after the one that asked for it
    if (!ctx.progress_fn)
        return 0;
    uint64_t total = ctx.progress.total;
    // The callback sees a total no smaller than done; the real estimate is put back afterwards, so
    // that count_data builds on it.
    ctx.progress.total = std::max(total, ctx.progress.done);
    int result = ctx.progress_fn(ctx.progress);
    ctx.progress.total = total;
    if (result == 0)
        return 0;
    ctx.stop = true;
    ctx.cond.notify_all();
    return -1;
}

// Takes the smaller of length and allocated space: a sparse 1 GiB file with 8 blocks gives 4096, a
// 100-byte file with 8 blocks gives 100.
uint64_t estimate_copy_size(sync_ctx& ctx, const attrs& record)
{
    if (!record.is_regular() || !hard_link_will_copy(ctx, record))
        return 0;
    return std::min<uint64_t>(record.size, record.blocks * 512);
}

bool is_skippable_error(int error)
{
    return error == EPERM || error == EACCES || error == ENOENT;
}

mirror_report mirror(const std::string& source, const std::string& target, progress_cb progress,
    const mirror_options& options)
{
    mirror_report report;
    sync_ctx ctx;
    ctx.log = options.log;
    ctx.queue_capacity = std::max<size_t>(options.queue_capacity, 1);
    ctx.progress_fn = std::move(progress);
    sync_log(ctx, "SYNC %s %s\n", source.c_str(), target.c_str());
    if (prepare_run(ctx, source, target) != 0) {
        report.error = errno;
        sync_log(ctx, "%s:%u: error: %s\n", "sync_objects", 1u, strerror(report.error));
        return report;
    }
    ctx.pool = std::make_unique<work_pool>(options.helper_threads);
    int sourceError = 0;
    int targetError = 0;
    std::thread sourceReader([&] { sourceError = src_reader_thread(ctx); });
    std::thread targetReader([&] { targetError = dst_reader_thread(ctx); });
    int copyError = copy_thread(ctx);
    {
        // Copying can end on an error while a reader still waits on a queue; without this wake-up
        // the joins below could block forever.
        std::lock_guard<std::mutex> lock(ctx.mutex);
        ctx.stop = true;
        ctx.cond.notify_all();
    }
    sourceReader.join();
    targetReader.join();
    tear_down(ctx);
    report.error = copyError ? copyError : (sourceError ? sourceError : targetError);
    report.stopped = report.error == ECANCELED;
    report.counts = ctx.counts;
    report.progress = ctx.progress;
    sync_log(ctx, "Sync done %llu/%llu\n", static_cast<unsigned long long>(ctx.progress.done),
        static_cast<unsigned long long>(ctx.progress.total));
    return report;
}

// Turns the report into a result of 0 or -1 with errno, which becomes 0 on success. Skipped
// objects do not make it fail, and their number is seen only through mirror.
int sync_objects(const char* source_root, const char* target_root, progress_cb progress)
{
    mirror_report report = mirror(source_root, target_root, std::move(progress));
    errno = report.error;
    return report.error == 0 ? 0 : -1;
}

} // namespace qvclone
