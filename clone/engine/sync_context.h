#pragma once

#include "clone/engine/attrs.h"
#include "clone/engine/confined_fs.h"
#include "clone/engine/work_pool.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// The state of one mirror run, shared by its three threads (source reader,
// target reader, copy thread). One mutex guards everything below that is
// not marked otherwise, and one condition variable serves every wait: a
// queue full, a queue empty, a close, the stop flag.

namespace qvclone {

// Progress in units: every object counts 1000 and every byte of file data 1.
// The total is an estimate corrected while the run goes on.
struct sync_progress {
    uint64_t done = 0;
    uint64_t total = 0;
    uint32_t records_listed = 0;
    uint32_t expected_records = 0;
    uint64_t data_counted = 0;
    uint64_t expected_data = 0;
};

// Called with the progress record (under the run's mutex, from the target
// reader and the copy thread); a nonzero result stops the run.
using progress_cb = std::function<int(const sync_progress&)>;

enum sync_op_code : uint32_t { kOpCopy = 1, kOpRemove = 2, kOpCopyMeta = 3 };

// The object is the child, or the parent itself when there is no child (a
// whole new directory).
struct sync_op {
    sync_op_code code = kOpCopy;
    attrs_ref parent;
    attrs_ref child;
};

// A bounded FIFO. A push waits while the queue is full, but gives up once
// the run's stop flag is set, so a reader can never hang on a queue whose
// consumer has ended early.
template <typename T>
struct work_queue {
    std::deque<T> items;
    bool closed = false;
};

// What a run counts for its end report (under the mutex).
struct sync_counts {
    uint64_t copied = 0; // objects copied, those inside whole new directories included
    uint64_t meta_updated = 0;
    uint64_t removed = 0;
    uint64_t linked = 0;
    uint64_t skipped = 0;
};

struct link_group;

struct sync_ctx {
    // Set at the start; read-only afterwards.
    std::string source_root;
    std::string target_root;
    unique_fd source_fd;
    unique_fd target_fd;
    uint64_t source_dev = 0;
    uint64_t target_dev = 0;
    bool no_owners = false; // owners can be neither compared nor set
    bool volume_root = false; // the source root is a file system's root: its root exclusions apply
    size_t queue_capacity = 65535;
    std::unique_ptr<work_pool> pool; // shared by the readers and the copy thread
    std::function<void(const std::string&)> log;
    std::mutex log_mutex; // lines come from every thread of the run

    std::mutex mutex;
    std::condition_variable cond;
    bool stop = false;

    attrs_ref root;
    work_queue<attrs_ref> dir_queue; // source directories whose listing is complete
    work_queue<sync_op> op_queue;
    work_queue<attrs_ref> new_dir_queue; // source directories the target lacks

    progress_cb progress_fn;
    sync_progress progress;
    sync_counts counts;
    uint32_t ops_traced = 0;
    bool copying_metadata = false; // the copy thread's current operation is a metadata update

    std::unordered_map<uint64_t, std::unique_ptr<link_group>> links;
    // Every directory ever listed, so that the end of the run can drop what
    // an early stop left behind.
    std::vector<std::weak_ptr<attrs>> listed_dirs;
    // Target directories whose entries the copy thread changed: their times
    // are put back once the operations are done.
    std::vector<attrs_ref> touched_dirs;
};

// Prints one line of the run's trace or of its messages.
void sync_log(sync_ctx& ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Sets the stop flag and wakes every waiter (under the mutex): an error that
// ends one thread ends the run.
inline void stop_run(sync_ctx& ctx)
{
    ctx.stop = true;
    ctx.cond.notify_all();
}

// Queue primitives; the caller holds `lock` on ctx.mutex.
template <typename T>
bool queue_push(sync_ctx& ctx, std::unique_lock<std::mutex>& lock, work_queue<T>& queue, T element)
{
    ctx.cond.wait(lock, [&] { return ctx.stop || queue.closed || queue.items.size() < ctx.queue_capacity; });
    if (ctx.stop || queue.closed)
        return false;
    queue.items.push_back(std::move(element));
    ctx.cond.notify_all();
    return true;
}

template <typename T>
bool queue_pop(sync_ctx& ctx, std::unique_lock<std::mutex>& lock, work_queue<T>& queue, bool wait, T& out)
{
    if (wait)
        ctx.cond.wait(lock, [&] { return !queue.items.empty() || queue.closed || ctx.stop; });
    if (queue.items.empty())
        return false;
    out = std::move(queue.items.front());
    queue.items.pop_front();
    ctx.cond.notify_all();
    return true;
}

template <typename T>
void queue_close(sync_ctx& ctx, work_queue<T>& queue)
{
    queue.closed = true;
    ctx.cond.notify_all();
}

// Pushes an operation (under the mutex); false when the run is stopping.
bool push_op(sync_ctx& ctx, std::unique_lock<std::mutex>& lock, sync_op_code code, attrs_ref parent, attrs_ref child);

// Progress bookkeeping (under the mutex).
void count_data(sync_ctx& ctx, uint64_t bytes);
int report_progress(sync_ctx& ctx);
uint64_t estimate_copy_size(sync_ctx& ctx, const attrs& record);

// Whether an operation that failed with this error is skipped (the run goes on).
bool is_skippable_error(int error);

} // namespace qvclone
