/*
 * Connects the sync service's engine interface to a sync client. Most calls go straight to
 * m_client; cancelling walks the client's queue, and a path change covers all records at or below
 * the old path.
 */
#pragma once

#include "services/sync/QSyncEngine.h"

#include "services/common/WatchingSyncClientEngine.h"

#include <memory>

class QSyncConfig;
class QVSyncClientDelegate;

// The sync client in sync mode behind the service's engine seam. create()
// builds the file-space server client and the sync client from the
// configuration, with the service as the client's delegate.
class QVSyncClientSyncEngine : public WatchingSyncClientEngine<QSyncEngine> {
public:
    // The delegate is passed on by address and the configuration without ownership, so both must
    // outlive the engine.
    static std::unique_ptr<QVSyncClientSyncEngine> create(QSyncConfig& config, QVSyncClientDelegate& delegate);
    using WatchingSyncClientEngine::WatchingSyncClientEngine;

    // A matching top-level operation is cancelled as a whole; the suboperations are checked one by
    // one only when their parent does not match.
    void cancelOperationsAtOrBelow(const QString& folder) override;
    std::vector<std::shared_ptr<QVSyncOperation>> pendingOperations() const override;
    void scheduleInPlaceOf(const std::shared_ptr<QVSyncOperation>& copy, const QVSyncOperation& failed,
                           const std::shared_ptr<platform::Operation>& gate) override
    {
        m_client->scheduleInPlaceOf(copy, failed, gate);
    }
    void scheduleInsteadOf(const std::shared_ptr<QVSyncOperation>& operation, const QVSyncOperation& failed) override
    {
        m_client->scheduleInsteadOf(operation, failed);
    }
    double mtimeOfFile(const QString& localPath) override { return m_client->mtimeOfFile(localPath); }
    QString digestOfFile(const QString& localPath) override { return m_client->digestOfFile(localPath); }
    void setMtimeOfFile(const QString& localPath, double mtime, const QString& digest,
                        const std::optional<FileStamp>& stamp) override;
    void deleteMTimeOfFile(const QString& localPath) override;
    void updatePathOfFileInMTimeTable(const QString& oldPath, const QString& newPath) override;
    // The plain reference carries no share in ownership, so callers should not keep it beyond the
    // engine's life.
    platform::OwnWriteMarks& ownWriteMarks() override { return *m_client->sharedOwnWriteMarks(); }
};
