#pragma once

#include "core/sync/QVSyncJob.h"

#include <optional>

// Deletes an item: on the server for an upload (trashed, deleted, deleted
// version by version or marked as deleted, as the options say), on the local
// disk for a download; the cached remote snapshot follows what the server did.
class QVDeleteJob : public QVSyncJob {
public:
    using QVSyncJob::QVSyncJob;

    void performDelete();

private:
    void deleteOnServer();
    // The server's answer; nothing when the delete must not be asked for.
    std::optional<bool> requestServerDelete(const QString& deleteType, QString* trashedPath);
    void updateSnapshotAfterDelete(const QString& deleteType, const QString& trashedPath);
    void deleteLocally();
};
