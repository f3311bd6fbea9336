#pragma once

#include "core/sync/QVExclusionRules.h"
#include "core/sync/QVOperationReports.h"
#include "core/sync/QVOperationScheduling.h"
#include "core/sync/QVSnapshotAccess.h"
#include "core/sync/QVStatusStore.h"
#include "core/sync/QVTransferSettings.h"

// What a sync operation needs of the engine that owns and drives it (the
// sync client), as one object that plays every role: the reports an
// operation sends (QVOperationReports), where it runs (QVOperationScheduling),
// how the engine wants the work done (QVTransferSettings), both trees
// (QVSnapshotAccess), the exclusions (QVExclusionRules) and the service's
// status (QVStatusStore). A caller that needs one role takes that role.
//
// The engine sets itself as the delegate of every operation it schedules and
// outlives them. Every method may be called from any thread (work-queue
// workers, network threads, the sub-operation loop), so an implementation
// must be safe for that.
class _QVSyncOperationDelegate : public QVOperationReports,
                                 public QVOperationScheduling,
                                 public QVTransferSettings,
                                 public QVSnapshotAccess,
                                 public QVExclusionRules,
                                 public QVStatusStore {
public:
    ~_QVSyncOperationDelegate() override = default;
};
