#pragma once

#include "core/sync/QVSyncJob.h"

// Renames or moves an item on the server (both paths remote). A destination
// of the source's time means the rename was done; when it is a file of the
// source's size too, the source still there beside it (the destination went up
// as a new file meanwhile) goes to the trash. Another item there is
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
