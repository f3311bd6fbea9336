#pragma once

#include "platform/paths/FileStamp.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace platform {

// Paths this process changes itself (downloads, restores, the folders, links
// and removals the engine makes), so that the event streams drop the events
// those changes cause instead of reporting them back to the engine as user
// changes. inotify cannot tell who made a change; the engine holds a Guard on
// the paths while it changes them.
//
// An event is ours while a guard on its path lives, and afterwards only while
// the item is exactly as the engine left it. When the last guard of a path
// ends, the item's state is recorded: its FileStamp (device, inode, size,
// modification and change times to the nanosecond; a link is stamped itself,
// never followed), or its absence. The kernel reports a change a little after
// it is made, so events of the engine's own change are still read after the
// guard has ended: they find the item unchanged and are dropped. An item that differs was changed by
// someone else since: its event is reported and the mark forgotten, so the
// user's later events are reported as well. Nobody can set the change time,
// so even an edit that keeps the size and the modification time shows.
//
// A guard covers writes of its paths (creation, contents, attributes, renames
// onto or away from them), and their removal only when asked to: a download
// writes its destination but never removes it, so a removal seen meanwhile is
// the user's and must reach the engine.
//
// A recorded state is kept for kKeepFor at most, which bounds the memory the
// marks take; within that time only the item's state decides.
//
// A mark covers exactly its path (not the folder below it). Events are checked
// when they are read from the kernel, not when they are delivered.
//
// Thread-safe: the engine guards from its worker threads, streams check from
// their reader threads. Share one instance between the engine and its streams.
class OwnWriteMarks {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    static constexpr std::chrono::seconds kKeepFor{60};

    // The kind of change an event tells of.
    enum class Change { Write, Removal };
    // What the engine's change may do to the guarded paths.
    enum class Covers { Writes, WritesAndRemovals };

    explicit OwnWriteMarks(Now now = &Clock::now);

    // Whether a change of this kind seen at the path now is the engine's own.
    // A path whose item is no longer as the engine left it is forgotten.
    bool isMarked(const QString& path, Change change = Change::Write);

    // Marks paths while in scope; when the last guard of a path ends, its
    // item's state is recorded. Without marks (nullptr) it does nothing.
    class Guard {
    public:
        Guard(OwnWriteMarks* marks, QStringList paths, Covers covers = Covers::Writes);
        Guard(OwnWriteMarks& marks, QStringList paths, Covers covers = Covers::Writes)
            : Guard(&marks, std::move(paths), covers)
        {
        }
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        OwnWriteMarks* const m_marks;
        QStringList m_paths;
        Covers m_covers;
    };

private:
    struct Entry {
        int activeGuards = 0;
        int activeRemovalGuards = 0;
        // Whether a guard since the mark began covered removals.
        bool removalsCovered = false;
        // Recorded when the last guard ended.
        FileStamp left;
        Clock::time_point forgetAt;
    };

    void beginGuard(const QStringList& paths, Covers covers);
    void endGuard(const QStringList& paths, Covers covers);
    // Records the folder of an item the engine changed anew, when it is marked; called with the lock held.
    void followOwnChangeOfEntries(const QString& item);
    // Forgets the recorded states kept long enough; called with the lock held.
    void dropExpired(Clock::time_point now);
    static QString key(const QString& path);

    Now m_now;
    std::mutex m_mutex;
    QHash<QString, Entry> m_entries;
    // When each recorded state is to be forgotten, in the order they were recorded.
    std::deque<std::pair<Clock::time_point, QString>> m_expiries;
};

} // namespace platform
