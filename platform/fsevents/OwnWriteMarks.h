#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <mutex>

namespace platform {

// Paths this process is writing itself (downloads, restores, renames the
// engine performs), so that the event streams drop the events those writes
// cause instead of reporting them back to the engine as user changes. inotify
// cannot tell who made a change; the engine marks a path before it writes it.
//
// A mark covers exactly its path (not the folder below it). `mark()` holds for
// a duration; a `Guard` holds while it lives and for a short grace afterwards,
// because the kernel reports a write a little after the write returns.
// `mark()` is for changes of any kind (the engine removes and moves items
// with it); a `Guard` covers writes only: a download writes its destination
// but never removes it, so a removal seen meanwhile is the user's and must
// reach the engine.
// Events are checked when they are read from the kernel, not when delivered.
//
// Thread-safe: the engine marks from its worker threads, streams check from
// their reader threads. Share one instance between the engine and its streams.
class OwnWriteMarks {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    static constexpr std::chrono::milliseconds kDefaultDuration{2000};
    static constexpr std::chrono::milliseconds kGuardGrace{1000};

    enum class Change { Write, Removal };

    explicit OwnWriteMarks(Now now = &Clock::now);

    // Marks a path for `duration` from now (extends an existing mark, never shortens it).
    void mark(const QString& path, std::chrono::milliseconds duration = kDefaultDuration);
    bool isMarked(const QString& path, Change change = Change::Write) const;

    // Marks paths while in scope, then for `grace` after it ends.
    class Guard {
    public:
        Guard(OwnWriteMarks& marks, QStringList paths,
              std::chrono::milliseconds grace = kGuardGrace);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        OwnWriteMarks& m_marks;
        QStringList m_paths;
        std::chrono::milliseconds m_grace;
    };

private:
    struct Entry {
        int activeGuards = 0;
        Clock::time_point expiry;
        // Until this time a removal of the path is ours too.
        Clock::time_point removalExpiry;
    };

    void beginGuard(const QStringList& paths);
    void endGuard(const QStringList& paths, std::chrono::milliseconds grace);
    // Forgets marks that no longer cover anything; called with the lock held.
    void dropExpired(Clock::time_point now);
    static QString key(const QString& path);

    Now m_now;
    mutable std::mutex m_mutex;
    QHash<QString, Entry> m_entries;
};

} // namespace platform
