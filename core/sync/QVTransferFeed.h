#pragma once

#include "core/net/QVCancellation.h"
#include "core/snapshot/DirSnapshotChanges.h"

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

// The transfers of one scheduling pass that are not operations yet, held as
// relative paths, and the room for those that are. At most `room` transfer
// operations exist at once, so the engine's memory follows the files in
// flight rather than the files changed.
//
// The feeding loop waits for room, takes the next path and makes its
// operation (occupying a place); a fed operation gives its place back when it
// ends. Cancelling drops what was not taken in one step and wakes the loop,
// also out of its pacing pause. Safe on any thread.
//
// The loop's pacing pause lasts only while the queues hold a backlog: it
// waits on drained(), which fires as soon as fewer operations than the
// backlog are in flight, so the pause keeps the queues from flooding without
// capping the rate at which they work.
class QVTransferFeed {
public:
    using Paths = DirSnapshotChangeList;

    // Takes the change list's items themselves: no second list of a long pass.
    QVTransferFeed(Paths relativePaths, std::size_t room);

    // The next path, its place taken; nothing once all were taken or the feed
    // was cancelled.
    std::optional<QString> take();
    // The paths the feed was made with.
    qsizetype size() const { return m_size; }
    // Paths wait to be taken (never after a cancel).
    bool hasRemaining() const;
    // Gives back the place of a fed operation that ended.
    void release();
    // Blocks until there is room for one more operation; false once cancelled.
    bool waitForRoom();
    // Drops the paths not taken; true when there were any.
    bool cancel();
    // Cancelled with the feed; the loop's pauses wait on it.
    const QVCancellation& cancellation() const { return m_cancellation; }
    // Fires once fewer than `backlog` operations are in flight, or the feed
    // is cancelled; fired already when that holds now. One pause at a time.
    std::shared_ptr<const QVCancellation> drained(std::size_t backlog);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_roomFreed;
    Paths m_paths;
    const qsizetype m_size;
    std::size_t m_next = 0;
    std::size_t m_inFlight = 0;
    const std::size_t m_room;
    bool m_cancelled = false;
    QVCancellation m_cancellation;
    std::shared_ptr<QVCancellation> m_drained;
    std::size_t m_drainedBelow = 0;
};
