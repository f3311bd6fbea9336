#pragma once

#include "services/backup/QBackupEngine.h"

#include "services/common/WatchingSyncClientEngine.h"

#include <memory>

class QNeoBackupDConfig;
class QVSyncClientDelegate;

// The sync client in backup mode behind the service's engine seam. create()
// builds the file-space server client and the sync client from the
// configuration, as the service's start-up does, with the service as the
// client's delegate.
class QVSyncClientBackupEngine : public WatchingSyncClientEngine<QBackupEngine> {
public:
    static std::unique_ptr<QVSyncClientBackupEngine> create(QNeoBackupDConfig& config, QVSyncClientDelegate& delegate,
                                                            bool debugLog);
    using WatchingSyncClientEngine::WatchingSyncClientEngine;

    QVSyncClient& client() { return *m_client; }
    std::shared_ptr<QSSRemoteServer> server() const { return m_server; }

    bool isSuspended() const override;
    quint64 preferredChunkSize() const override;
    void setUploadMaxParallel(qint64 count) override;
    void setSkipScan(bool skip) override;
    bool waitUntilAllOperationsAreFinished(std::chrono::milliseconds timeout) override;
    void endOperations() override;
    void cancelOperationForPath(const QString& path) override;
    QVariantList allPendingOperations() const override;
    bool holdsRemoteSnapshot() override;
    bool remoteFileExists(const QString& remotePath) override;
};
