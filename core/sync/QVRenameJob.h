#pragma once

#include "core/sync/QVSyncJob.h"

// Renames or moves an item on the server (both paths remote). A destination
// that already holds the same item means the rename was done; another item
// there is a conflict the operation resolves first.
class QVRenameJob : public QVSyncJob {
public:
    using QVSyncJob::QVSyncJob;

    void performRename();

private:
    void renameBlock();
};
