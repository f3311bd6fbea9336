#pragma once

#include "core/sync/_QVSyncOperationDelegate.h"

// A neutral _QVSyncOperationDelegate: every report is ignored and every
// question gets the answer of an engine that knows nothing (no queues, no
// snapshot, no exclusions, no stored times, conflicts cancelled), so a stand-in
// overrides only what its operations use. An operation that is started needs
// the work queues and the operation queue overridden.
class QVSyncOperationDelegateBase : public _QVSyncOperationDelegate {
public:
    static constexpr quint64 kDefaultChunkSize = 26214400;  // 25 MiB

    LIFOOperationQueue* queueForDownload() override { return nullptr; }
    LIFOOperationQueue* queueForUpload() override { return nullptr; }
    LIFOOperationQueue* queueForUploadCheck() override { return nullptr; }
    LIFOOperationQueue* queueForDelete() override { return nullptr; }
    void didStartOperation(QVSyncOperation*) override {}
    void aboutToStartOperation(QVSyncOperation*) override {}
    qint32 operationShouldHandleConflict(QVSyncOperation*) override;
    void didCompleteOperation(QVSyncOperation*) override {}
    void submittedOperation(QVSyncOperation*) override {}
    void didSolvedConflictOnOperation(QVSyncOperation*) override {}
    void operationTransferDidProgressAt(QVSyncOperation*, double, double, double) override {}
    QString operationForBackupOrSync() override;
    void submittedOperations(quint64, qint32, qint32) override {}
    quint64 preferredChunkSize(QVSyncOperation*) override { return kDefaultChunkSize; }
    // No alternative: keep-both has no name to use.
    QString alternativeFilename(const QString&, qint32) override { return {}; }
    QStringList localExclusionsPaths() override { return {}; }
    QStringList remoteExclusionsPaths() override { return {}; }
    bool isRemotePathExcluded(const QString&, bool*) override { return false; }
    bool isLocalPathExcluded(const QString&, bool*) override { return false; }
    // Without snapshots the blocks run with none.
    void performBlockWithRemoteSnapshot(const SnapshotBlock& block) override { block(nullptr); }
    void performBlockWithLocalSnapshot(const QString&, const SnapshotBlock& block) override { block(nullptr); }
    void performBlockWithFullLocalSnapshot(const QString&, const SnapshotBlock& block) override { block(nullptr); }
    double mtimeOfFile(const QString&) override { return 0; }
    QString digestOfFile(const QString&) override { return {}; }
    QVSyncOperationQueue* operationQueue() override { return nullptr; }
    void removeFSEventStreamOnPath(const QString&) override {}
    void addFSEventStreamOnPath(const QString&) override {}
    bool operationForBackupType() override { return false; }
    bool startBackupLoop() override { return false; }
    bool skipScan() override { return false; }
    // Nobody to run it: the operation is dropped.
    void scheduleSync(const std::shared_ptr<QVSyncOperation>&) override {}
    QList<QPair<QString, QString>> takeRenamedPaths() override { return {}; }
    QString localRootForPath(const QString&) override { return {}; }
    platform::OwnWriteMarks* ownWriteMarks() override { return nullptr; }
    platform::RecursiveLock& clientLock() override { return m_lock; }
    void setQbackupStatus(const QString&) override {}
    QVariantMap getBackupInfo(const QString&) override { return {}; }
    void replaceBackupInfo(const QVariantMap&, const QString&) override {}
    void setQSyncStatus(const QString&) override {}
    QVariantMap getSyncInfo(const QString&) override { return {}; }
    void replaceSyncInfo(const QVariantMap&, const QString&) override {}

private:
    platform::RecursiveLock m_lock;
};
