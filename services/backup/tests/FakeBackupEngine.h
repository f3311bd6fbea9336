/*
 * Stands in for the backup engine: requests are logged in lists and counters, and questions are
 * answered from fields the test fills in. No operation is ever run; a scheduled one is just kept.
 * The mutex guards the lists, the suspended flag and the snapshot, so a test that reads them while
 * the service is working should hold it too.
 */
#pragma once

#include "services/backup/QBackupEngine.h"

#include "core/snapshot/DirSnapshot.h"
#include "core/sync/QVSyncOperation.h"

#include <QMutex>

#include <atomic>
#include <functional>

// Records what the service asks of its engine.
class FakeBackupEngine : public QBackupEngine {
public:
    // The flag and the counter differ on repeated calls: two suspends and one resume leave
    // suspended false with suspends at 2.
    void suspend() override { QMutexLocker l(&mutex); suspended = true; ++suspends; }
    void resume() override { QMutexLocker l(&mutex); suspended = false; ++resumes; }
    bool isSuspended() const override { QMutexLocker l(&mutex); return suspended; }
    quint64 preferredChunkSize() const override { return 26214400; }
    void setDebugLog(bool) override {}
    void setUploadMaxParallel(qint64 count) override { QMutexLocker l(&mutex); parallel << count; }
    void setSkipScan(bool skip) override { QMutexLocker l(&mutex); skipScans << skip; }
    bool waitUntilAllOperationsAreFinished(std::chrono::milliseconds) override { return true; }
    // Takes no lock, so the callback may call the locking methods of this engine; with the mutex
    // held it would deadlock. The counter has already gone up when the callback runs.
    void endOperations() override
    {
        ++operationEnds;
        if (onEndOperations)
            onEndOperations();
    }
    // Both lists grow under one lock, so the same index in each means the same operation. The
    // shared pointer keeps the operation alive for the test.
    void scheduleSync(const std::shared_ptr<QVSyncOperation>& operation) override
    {
        QMutexLocker l(&mutex);
        operations.push_back(operation);
        scheduled << operation->path();
    }
    void cancelOperationForPath(const QString& path) override { QMutexLocker l(&mutex); cancelled << path; }
    QVariantList allPendingOperations() const override { return {}; }
    void addLocalExclusionPath(const QString& path) override { QMutexLocker l(&mutex); localExclusions << path; }
    void addRemoteExclusionPath(const QString&) override {}
    void removeLocalExclusionPath(const QString& path) override { QMutexLocker l(&mutex); localExclusions.removeAll(path); }
    void removeRemoteExclusionPath(const QString&) override {}
    // Matches the exact path only: with /a excluded, /a/b is not. base may be null and otherwise
    // gets the same answer as the result.
    bool isLocalPathExcluded(const QString& path, bool* base) override
    {
        QMutexLocker l(&mutex);
        if (base)
            *base = localExclusions.contains(path);
        return localExclusions.contains(path);
    }
    bool isRemotePathExcluded(const QString&, bool*) override { return false; }
    void loadRemoteSnapshot() override { ++snapshotLoads; }
    void cancelRemoteSnapshotWaits() override { ++waitCancels; }
    // Depends on serverReachable alone, whether or not remoteSnapshot is set.
    bool holdsRemoteSnapshot() override { return serverReachable.load(); }
    std::unique_ptr<DirSnapshot> copyCurrentSnapshotForDestination() override
    {
        QMutexLocker l(&mutex);
        return remoteSnapshot ? std::make_unique<DirSnapshot>(*remoteSnapshot) : nullptr;
    }
    void stopReports() override {}
    // What remoteAttributes says of the path, else what the snapshot holds.
    QVariantMap attributesOfItemAtPath(const QString& path) override
    {
        QMutexLocker l(&mutex);
        if (remoteAttributes.contains(path) || !remoteSnapshot)
            return remoteAttributes.value(path).toMap();
        return remoteSnapshot->attributesOfItemAtPath(path);
    }
    // The reader runs with the mutex held, so it must not call back into a method that locks it.
    // It gets null when no snapshot is set.
    void readRemoteSnapshot(const std::function<void(const DirSnapshot*)>& reader) override
    {
        QMutexLocker l(&mutex);
        reader(remoteSnapshot ? &*remoteSnapshot : nullptr);
    }
    bool remoteFileExists(const QString& path) override
    {
        QMutexLocker l(&mutex);
        return onServer.contains(path);
    }
    void setFSEventStreamOnPaths(const QStringList& paths) override { QMutexLocker l(&mutex); streams = paths; }
    void addFSEventStreamOnPath(const QString&) override {}
    void removeFSEventStreamOnPath(const QString&) override {}

    // Mutable because const methods such as isSuspended() lock it.
    mutable QMutex mutex;
    bool suspended = false;
    int suspends = 0;
    int resumes = 0;
    QStringList scheduled, cancelled, localExclusions, streams;
    QList<qint64> parallel;
    QList<bool> skipScans;
    std::vector<std::shared_ptr<QVSyncOperation>> operations;
    std::optional<DirSnapshot> remoteSnapshot;
    QVariantMap remoteAttributes;
    QStringList onServer;
    int snapshotLoads = 0;
    int waitCancels = 0;
    std::atomic<int> operationEnds{0};
    // Runs inside endOperations(), as an operation that ends then would.
    std::function<void()> onEndOperations;
    std::atomic<bool> serverReachable{true};
};
