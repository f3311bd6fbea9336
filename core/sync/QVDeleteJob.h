#pragma once

#include "core/sync/QVSyncJob.h"

#include <optional>

// Deletes an item: on the server for an upload (trashed, deleted, deleted
// version by version or marked as deleted, as the options say), on the local
// disk for a download; the cached remote snapshot follows what the server did.
//
// A sync folder trashed from here takes on the server only what this computer
// knew of it: when the server's tree of the folder holds items the cached
// snapshot does not know (a file the other computer moved or wrote into it
// meanwhile), only the known items go, the folder stays with the others, and
// the operation fails with kQVSyncOperationErrorPartlyKept; the change list
// brings those items here.
class QVDeleteJob : public QVSyncJob {
public:
    using QVSyncJob::QVSyncJob;

    void performDelete();

private:
    void deleteOnServer();
    // The server's answer; nothing when the delete must not be asked for.
    std::optional<bool> requestServerDelete(const QString& deleteType, QString* trashedPath);
    void updateSnapshotAfterDelete(const QString& deleteType, const QString& trashedPath);
    // True when the folder held unknown items and only the known ones went.
    bool trashOnlyKnownItems(const QString& target);
    void deleteLocally();
};
