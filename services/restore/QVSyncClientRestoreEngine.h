#pragma once

#include "services/restore/QRestoreEngine.h"

class QNeoRestoreConfig;
class QSSRemoteServer;
class QVSyncClient;
class QVSyncClientDelegate;

// The sync client in backup mode with the restore flag, over its own
// file-space server client, behind the restore service's engine seam.
// create() configures both from the settings as the service's start-up does,
// with the service as the client's delegate and the settings as the source of
// every request's parameters.
class QVSyncClientRestoreEngine : public QRestoreEngine {
public:
    static std::unique_ptr<QVSyncClientRestoreEngine> create(QNeoRestoreConfig& config, QVSyncClientDelegate& delegate);
    QVSyncClientRestoreEngine(std::shared_ptr<QSSRemoteServer> server, std::unique_ptr<QVSyncClient> client);
    ~QVSyncClientRestoreEngine() override;

    void scheduleSync(const OperationPtr& operation) override;
    std::vector<OperationPtr> allPendingOperations() const override;
    bool isLocalPathExcluded(const QString& path, bool* canStopExclusion) override;
    bool isRemotePathExcluded(const QString& path, bool* canStopExclusion) override;
    void loadRemoteSnapshot() override;
    void cancelRemoteSnapshotWaits() override;
    std::unique_ptr<DirSnapshot> copyCurrentSnapshotForDestination() override;
    QVariantMap attributesOfItemAtPath(const QString& remotePath) override;
    QString alternativeFilename(const QString& name, qint32 iteration) override;

private:
    std::shared_ptr<QSSRemoteServer> m_server;
    std::unique_ptr<QVSyncClient> m_client;
};
