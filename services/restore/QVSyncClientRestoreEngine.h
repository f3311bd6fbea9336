#pragma once

#include "services/restore/QRestoreEngine.h"

#include "services/common/SyncClientServiceEngine.h"

class QNeoRestoreConfig;
class QVSyncClientDelegate;

// The sync client in backup mode with the restore flag, over its own
// file-space server client, behind the restore service's engine seam.
// create() configures both from the settings as the service's start-up does,
// with the service as the client's delegate and the settings as the source of
// every request's parameters.
class QVSyncClientRestoreEngine : public SyncClientServiceEngine<QRestoreEngine> {
public:
    static std::unique_ptr<QVSyncClientRestoreEngine> create(QNeoRestoreConfig& config, QVSyncClientDelegate& delegate);
    using SyncClientServiceEngine::SyncClientServiceEngine;

    std::vector<OperationPtr> allPendingOperations() const override;
    QString alternativeFilename(const QString& name, qint32 iteration) override;
};
