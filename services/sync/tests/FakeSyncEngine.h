/*
 * Stands in for the engine by writing each request into plain public containers that a test reads
 * afterwards; no operation is ever run. Scheduling calls append to one list, exclusion and watch
 * calls edit string lists, and time and digest calls edit two hashes, all under one mutex, because
 * service and test may work on different threads. The mutex is not recursive, so a test that holds
 * it to touch a member must let go before it calls the service or a locking method here. The two
 * hooks run without the lock.
 */
#pragma once

#include "services/sync/QSyncEngine.h"

#include "core/snapshot/DirSnapshot.h"
#include "core/sync/QVSyncOperation.h"
#include "platform/fsevents/OwnWriteMarks.h"

#include <QMutex>

#include <algorithm>

// Records what the service asks of its engine; its remote snapshot is set by the test, which
// changes it as the real engine does after an operation (before the operation's report).
class FakeSyncEngine : public QSyncEngine {
public:
    void suspend() override { QMutexLocker l(&mutex); suspended = true; }
    void resume() override { QMutexLocker l(&mutex); suspended = false; }
    void setDebugLog(bool) override {}
    void scheduleSync(const std::shared_ptr<QVSyncOperation>& operation) override
    {
        QMutexLocker l(&mutex);
        operations.push_back(operation);
    }
    // The failed operation and the gate are ignored, so the copy joins the end of the list at
    // once. A copy handed over twice is listed once; the comparison is by pointer, so two copies
    // with equal paths make two entries.
    void scheduleInPlaceOf(const std::shared_ptr<QVSyncOperation>& copy, const QVSyncOperation&,
                           const std::shared_ptr<platform::Operation>&) override
    {
        QMutexLocker l(&mutex);
        if (std::find(operations.begin(), operations.end(), copy) == operations.end())
            operations.push_back(copy);
    }
    // Takes no lock itself, because scheduleSync() does and a second lock on the same thread would
    // hang. The replaced operation stays in the list.
    void scheduleInsteadOf(const std::shared_ptr<QVSyncOperation>& operation, const QVSyncOperation&) override
    {
        scheduleSync(operation);
    }
    // Only the folder is noted; operations below it stay in the list.
    void cancelOperationsAtOrBelow(const QString& folder) override { QMutexLocker l(&mutex); cancelledBelow << folder; }
    // The vector is copied under the lock, but its operations are shared with the service. No
    // method here removes entries, so finished operations still count as pending.
    std::vector<std::shared_ptr<QVSyncOperation>> pendingOperations() const override
    {
        QMutexLocker l(&mutex);
        return operations;
    }
    void addLocalExclusionPath(const QString& path) override { QMutexLocker l(&mutex); addOnce(localExclusions, path); }
    void addRemoteExclusionPath(const QString& path) override { QMutexLocker l(&mutex); addOnce(remoteExclusions, path); }
    void removeLocalExclusionPath(const QString& path) override { QMutexLocker l(&mutex); localExclusions.removeAll(path); }
    void removeRemoteExclusionPath(const QString& path) override { QMutexLocker l(&mutex); remoteExclusions.removeAll(path); }
    // Neither query locks here, since excluded() does.
    bool isLocalPathExcluded(const QString& path, bool* base) override { return excluded(localExclusions, path, base); }
    bool isRemotePathExcluded(const QString& path, bool* base) override { return excluded(remoteExclusions, path, base); }
    // The count rises before the hook runs, so the hook sees its own load counted. As the lock is
    // not held, the hook may take it to set the snapshot or call other methods.
    void loadRemoteSnapshot() override
    {
        ++snapshotLoads;
        if (whileLoading)
            whileLoading();
    }
    void cancelRemoteSnapshotWaits() override
    {
        ++waitCancels;
        if (whileCancelling)
            whileCancelling();
    }
    // The caller owns the copy, and gets null while no snapshot is set.
    std::unique_ptr<DirSnapshot> copyCurrentSnapshotForDestination() override
    {
        QMutexLocker l(&mutex);
        return remoteSnapshot ? std::make_unique<DirSnapshot>(*remoteSnapshot) : nullptr;
    }
    void stopReports() override {}
    QVariantMap attributesOfItemAtPath(const QString& path) override
    {
        QMutexLocker l(&mutex);
        return remoteSnapshot ? remoteSnapshot->attributesOfItemAtPath(path) : QVariantMap();
    }
    // Under the lock the test changes the snapshot with, as the real engine's queue serialises its changes.
    void readRemoteSnapshot(const std::function<void(const DirSnapshot*)>& reader) override
    {
        // The reader runs with the mutex held, so it must not call a locking method of this class.
        // Its pointer is null without a snapshot and is good only during the call.
        QMutexLocker l(&mutex);
        reader(remoteSnapshot ? &*remoteSnapshot : nullptr);
    }
    void setFSEventStreamOnPaths(const QStringList& paths) override { QMutexLocker l(&mutex); watched = paths; }
    void addFSEventStreamOnPath(const QString& path) override { QMutexLocker l(&mutex); addOnce(watched, path); }
    void removeFSEventStreamOnPath(const QString& path) override { QMutexLocker l(&mutex); watched.removeAll(path); }
    platform::OwnWriteMarks& ownWriteMarks() override { return marks; }
    // An unknown path gives 0.0 here and a null string from digestOfFile().
    double mtimeOfFile(const QString& path) override { QMutexLocker l(&mutex); return mtimes.value(path); }
    QString digestOfFile(const QString& path) override { QMutexLocker l(&mutex); return digests.value(path); }
    void setMtimeOfFile(const QString& path, double mtime, const QString& digest, const std::optional<FileStamp>&) override
    {
        QMutexLocker l(&mutex);
        mtimes.insert(path, mtime);
        digests.insert(path, digest);
    }
    // The path and everything below it, as the engine's table does.
    void deleteMTimeOfFile(const QString& path) override
    {
        QMutexLocker l(&mutex);
        // The added slash spares siblings: deleting "/u/Docs" drops "/u/Docs/a" but keeps
        // "/u/Docsx".
        mtimes.removeIf([&](const auto& entry) { return entry.key() == path || entry.key().startsWith(path + '/'); });
    }
    void updatePathOfFileInMTimeTable(const QString& oldPath, const QString& newPath) override
    {
        QMutexLocker l(&mutex);
        // Without this test an unknown old path would store a time of 0.0 under the new one. Only
        // the entry of the path itself moves; those below a renamed folder keep their keys.
        if (mtimes.contains(oldPath))
            mtimes.insert(newPath, mtimes.take(oldPath));
    }

    // "<type>,<direction> <path> -> <additional path>" of each scheduled operation.
    QStringList scheduled() const
    {
        QMutexLocker l(&mutex);
        QStringList lines;
        for (const auto& operation : operations) {
            // Both paths go in with one arg() call, so a path that contains "%4" is not taken for
            // a place to fill.
            lines << QStringLiteral("%1,%2 %3 -> %4").arg(operation->type()).arg(operation->direction())
                         .arg(operation->path(), operation->additionalPath());
        }
        return lines;
    }

    // Mutable so that const readers such as scheduled() can lock it.
    mutable QMutex mutex;
    bool suspended = false;
    std::vector<std::shared_ptr<QVSyncOperation>> operations;
    QStringList cancelledBelow, localExclusions, remoteExclusions, watched;
    QHash<QString, double> mtimes;
    QHash<QString, QString> digests;
    platform::OwnWriteMarks marks;
    std::optional<DirSnapshot> remoteSnapshot;
    std::function<void()> whileLoading;
    // Runs inside the cancel, as the real engine waits there for its transfers to end.
    std::function<void()> whileCancelling;
    int snapshotLoads = 0;
    int waitCancels = 0;

private:
    static void addOnce(QStringList& list, const QString& path)
    {
        if (!list.contains(path))
            list << path;
    }
    // Only an exact match counts: with "/Docs" listed, "/Docs/a" is not excluded. base may be
    // null, and otherwise gets the same answer as the return value.
    bool excluded(const QStringList& list, const QString& path, bool* base) const
    {
        QMutexLocker l(&mutex);
        if (base)
            *base = list.contains(path);
        return list.contains(path);
    }
};
