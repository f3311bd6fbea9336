#pragma once

#include "services/sync/QSyncEngine.h"

#include <memory>

class QSyncConfig;
class QSSRemoteServer;
class QVSyncClient;
class QVSyncClientDelegate;

// The sync client in sync mode behind the service's engine seam. create()
// builds the file-space server client and the sync client from the
// configuration, with the service as the client's delegate.
class QVSyncClientSyncEngine : public QSyncEngine {
public:
    static std::unique_ptr<QVSyncClientSyncEngine> create(QSyncConfig& config, QVSyncClientDelegate& delegate);
    QVSyncClientSyncEngine(std::shared_ptr<QSSRemoteServer> server, std::unique_ptr<QVSyncClient> client);
    ~QVSyncClientSyncEngine() override;

    void suspend() override;
    void resume() override;
    void setDebugLog(bool debugLog) override;
    void scheduleSync(const std::shared_ptr<QVSyncOperation>& operation) override;
    void cancelOperationsAtOrBelow(const QString& folder) override;
    std::vector<std::shared_ptr<QVSyncOperation>> pendingOperations() const override;
    void addLocalExclusionPath(const QString& path) override;
    void addRemoteExclusionPath(const QString& path) override;
    void removeLocalExclusionPath(const QString& path) override;
    void removeRemoteExclusionPath(const QString& path) override;
    bool isLocalPathExcluded(const QString& path, bool* canStopExclusion) override;
    bool isRemotePathExcluded(const QString& path, bool* canStopExclusion) override;
    void loadRemoteSnapshot() override;
    void cancelRemoteSnapshotWaits() override;
    std::unique_ptr<DirSnapshot> copyCurrentSnapshotForDestination() override;
    QVariantMap attributesOfItemAtPath(const QString& remotePath) override;
    void setFSEventStreamOnPaths(const QStringList& paths) override;
    void addFSEventStreamOnPath(const QString& path) override;
    void removeFSEventStreamOnPath(const QString& path) override;
    void setMtimeOfFile(const QString& localPath, double mtime) override;
    void deleteMTimeOfFile(const QString& localPath) override;
    void updatePathOfFileInMTimeTable(const QString& oldPath, const QString& newPath) override;

private:
    std::shared_ptr<QSSRemoteServer> m_server;
    std::unique_ptr<QVSyncClient> m_client;
};
