#pragma once

#include "core/sync/QVSyncJob.h"

// Renames or moves an item on the server (both paths remote). A destination
// that already holds the same item (a folder of the same time, a file of the
// same size and time) means the rename was done, and a file's source still
// there beside it goes to the trash; another item there is
// a conflict the operation resolves first. A source no longer on the server
// (the other computer renamed or deleted it first) fails with
// kQVSyncOperationErrorSourceGone, for the owner to send the destination
// another way.
class QVRenameJob : public QVSyncJob {
public:
    using QVSyncJob::QVSyncJob;

    void performRename();

private:
    void renameBlock();
    void failSourceGone();
    // The same item at both ends: the rename's work is done (a file's source goes to the trash).
    bool finishOnIdenticalDestination(const QVariantMap& source, const QVariantMap& destination);
};
