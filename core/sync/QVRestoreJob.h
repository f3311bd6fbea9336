#pragma once

#include "core/sync/QVSyncJob.h"

// Brings an item back on the server: out of the server's trash (restore, an
// upload) or out of the deleted state of a backup (undelete, a download). The
// cached remote snapshot gains what came back.
class QVRestoreJob : public QVSyncJob {
public:
    using QVSyncJob::QVSyncJob;

    void performRestore();
    void unmakrFromDelete();
};
