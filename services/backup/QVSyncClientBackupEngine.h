#pragma once

#include "services/backup/QBackupEngine.h"

#include <memory>

class QNeoBackupDConfig;
class QSSRemoteServer;
class QVSyncClient;
class QVSyncClientDelegate;

// The sync client in backup mode behind the service's engine seam. create()
// builds the file-space server client and the sync client from the
// configuration, as the service's start-up does, with the service as the
// client's delegate.
class QVSyncClientBackupEngine : public QBackupEngine {
public:
    static std::unique_ptr<QVSyncClientBackupEngine> create(QNeoBackupDConfig& config, QVSyncClientDelegate& delegate,
                                                            bool debugLog);
    QVSyncClientBackupEngine(std::shared_ptr<QSSRemoteServer> server, std::unique_ptr<QVSyncClient> client);
    ~QVSyncClientBackupEngine() override;

    QVSyncClient& client() { return *m_client; }
    std::shared_ptr<QSSRemoteServer> server() const { return m_server; }

    void suspend() override;
    void resume() override;
    bool isSuspended() const override;
    quint64 preferredChunkSize() const override;
    void setDebugLog(bool debugLog) override;
    void setUploadMaxParallel(qint64 count) override;
    void setSkipScan(bool skip) override;
    bool waitUntilAllOperationsAreFinished(std::chrono::milliseconds timeout) override;
    void endOperations() override;
    void scheduleSync(const std::shared_ptr<QVSyncOperation>& operation) override;
    void cancelOperationForPath(const QString& path) override;
    QVariantList allPendingOperations() const override;
    void addLocalExclusionPath(const QString& path) override;
    void addRemoteExclusionPath(const QString& path) override;
    void removeLocalExclusionPath(const QString& path) override;
    void removeRemoteExclusionPath(const QString& path) override;
    bool isLocalPathExcluded(const QString& path, bool* canStopExclusion) override;
    bool isRemotePathExcluded(const QString& path, bool* canStopExclusion) override;
    void loadRemoteSnapshot() override;
    bool holdsRemoteSnapshot() override;
    void cancelRemoteSnapshotWaits() override;
    std::unique_ptr<DirSnapshot> copyCurrentSnapshotForDestination() override;
    QVariantMap attributesOfItemAtPath(const QString& remotePath) override;
    bool remoteFileExists(const QString& remotePath) override;
    void setFSEventStreamOnPaths(const QStringList& paths) override;
    void addFSEventStreamOnPath(const QString& path) override;
    void removeFSEventStreamOnPath(const QString& path) override;

private:
    std::shared_ptr<QSSRemoteServer> m_server;
    std::unique_ptr<QVSyncClient> m_client;
};
