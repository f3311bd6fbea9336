#pragma once

#include "platform/fsevents/FileSystemEvent.h"
#include "platform/fsevents/InotifyWatchTable.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

#include <sys/types.h>

namespace platform {

class OwnWriteMarks;

// Turns raw inotify records into the engine's file-system events.
//
// - Keeps the watch table in step: new folders are watched and scanned (their
//   contents reported as created, since they may have been filled before the
//   watch existed), gone folders are dropped, moved folders keep their watches.
// - Pairs the two halves of a rename by cookie into one Renamed event. A half
//   that moved out of the trees (no partner within kRenamePairingWait) becomes
//   a removal; a half that moved in becomes a creation (a folder is scanned).
//   An unpaired half keeps its place in the batch, so a later event for the
//   same path is never delivered before it.
// - Reports lost events as "must rescan" notices instead of missing them
//   silently: queue overflow (for each root, and the trees are walked again so
//   that folders made meanwhile get watches), folders that could not be
//   watched (out of watches; retried), watches the kernel dropped.
// - A root that is missing, or goes away, is waited for: retry() notices its
//   (re)appearance, reports RootChanged and its contents as created.
// - Drops events for paths marked as this process's own writes.
// - Coalesces an event equal to the last one queued for the same path
//   (repeated writes to one file give one Modified per batch).
//
// Times come in as arguments so the rules can be driven without sleeping.
// Not thread-safe: one stream's reader thread owns it.
class InotifyEventDecoder {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kRenamePairingWait{50};

    InotifyEventDecoder(int inotifyFd, const QStringList& roots,
                        std::shared_ptr<OwnWriteMarks> ownWrites);

    // Watches the roots that exist now; the others are waited for.
    void watchRoots();
    // Decodes whole inotify records, as read from the descriptor.
    void decode(const char* data, size_t size, Clock::time_point now);
    // Rename halves whose partner did not come in time become removals.
    void expirePendingMoves(Clock::time_point now);
    // Checks that each root is still the folder being watched, watches roots
    // that appeared and retries folders that could not be watched.
    void retry();

    QStringList roots() const { return m_roots; }
    QStringList missingRoots() const;
    std::optional<Clock::time_point> nextPairingDeadline() const;
    // Whether events wait to be taken (complete or not).
    bool hasEvents() const { return !m_slots.empty(); }
    // Takes the complete events in order, up to the first rename half still
    // waiting for its partner.
    FileSystemEventBatch takeBatch();

    const InotifyWatchTable& watchTable() const { return m_table; }

private:
    struct Slot {
        FileSystemEvent event; // no flags: dropped (own write) or not complete yet
        bool complete = true;
    };
    struct PendingMove {
        quint64 slot;
        QString path;
        bool isDirectory;
        Clock::time_point deadline;
        QList<InotifyWatchTable::Watch> watches; // of a folder, detached until it is placed
        // Whether the item leaving was the engine's own change, judged when the
        // record was read: by the time the move is known to leave the trees
        // the engine may have made the item again at its path.
        bool ownRemoval = false;
    };
    struct RootIdentity {
        dev_t device = 0;
        ino_t inode = 0;
    };

    void decodeRecord(int wd, uint32_t mask, uint32_t cookie, const QString& name,
                      Clock::time_point now);
    void folderEvent(int wd, const QString& folder, uint32_t mask);
    void beginMove(uint32_t cookie, const QString& path, bool isDirectory, Clock::time_point now);
    void finishMove(uint32_t cookie, const QString& path, bool isDirectory);
    void itemCreated(const QString& path, bool isDirectory);
    void itemRemoved(const QString& path, bool isDirectory);
    void queueOverflowed();
    void watchLost(int wd, const QString& folder);
    void rootLost(const QString& root, bool deleted);
    bool watchRoot(const QString& root, bool reportContents);
    // Watches a new folder tree; with reportContents its items are reported as created.
    void watchTree(const QString& folder, bool isRoot, bool reportContents);
    void noteUnwatched(const QStringList& folders);

    void add(FileSystemEvent event);
    void addNotice(FileSystemEvent::Flag notice, const QString& folder);
    bool isOwnWrite(const FileSystemEvent& event);
    Slot* slotAt(quint64 slot);
    bool isRoot(const QString& path) const { return m_roots.contains(path); }

    InotifyWatchTable m_table;
    QStringList m_roots;
    std::shared_ptr<OwnWriteMarks> m_ownWrites;
    QHash<QString, RootIdentity> m_watchedRoots;
    QSet<QString> m_unwatched; // folders that could not be watched (out of watches)
    QHash<uint32_t, PendingMove> m_pendingMoves;
    std::deque<Slot> m_slots;
    quint64 m_firstSlot = 0;             // number of m_slots.front()
    QHash<QString, quint64> m_lastSlotOf; // path -> its last queued event, for coalescing
};

} // namespace platform
