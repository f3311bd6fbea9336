#pragma once

#include "core/sync/QVExclusionRules.h"
#include "core/sync/QVOperationReports.h"
#include "core/sync/QVOperationScheduling.h"
#include "core/sync/QVSnapshotAccess.h"
#include "core/sync/QVStatusStore.h"
#include "core/sync/QVTransferSettings.h"
#include "core/util/QVHeldPointer.h"

#include <chrono>
#include <memory>

class _QVSyncOperationDelegate;

// What the operations of an engine hold of it (see QVSyncOperation::delegate()).
using QVEngineLink = QVHeldPointer<_QVSyncOperationDelegate>;

// What a sync operation needs of the engine that owns and drives it (the
// sync client), as one object that plays every role: the reports an
// operation sends (QVOperationReports), where it runs (QVOperationScheduling),
// how the engine wants the work done (QVTransferSettings), both trees
// (QVSnapshotAccess), the exclusions (QVExclusionRules) and the service's
// status (QVStatusStore). A caller that needs one role takes that role.
//
// The engine sets itself as the delegate of every operation it schedules.
// An operation reaches it only through the engine's link, which holds it
// for each step: an engine that ends lets its operations go
// (letOperationsGo()), after which no operation comes in again, and waits
// until the steps already inside it are over (waitUntilOperationsAreOut()).
// Every method may be called from any thread (work-queue workers, network
// threads, the sub-operation loop), so an implementation must be safe for that.
class _QVSyncOperationDelegate : public QVOperationReports,
                                 public QVOperationScheduling,
                                 public QVTransferSettings,
                                 public QVSnapshotAccess,
                                 public QVExclusionRules,
                                 public QVStatusStore {
public:
    _QVSyncOperationDelegate() : m_operationsLink(std::make_shared<QVEngineLink>(this)) {}
    // An engine that did not let its operations go before: none reaches what is left of it.
    ~_QVSyncOperationDelegate() override { m_operationsLink->store(nullptr); }
    _QVSyncOperationDelegate(const _QVSyncOperationDelegate&) = delete;
    _QVSyncOperationDelegate& operator=(const _QVSyncOperationDelegate&) = delete;

    // The link its operations reach it through.
    std::shared_ptr<const QVEngineLink> operationsLink() const { return m_operationsLink; }

protected:
    // From now on no operation reaches this engine: a step that comes later finds none.
    void letOperationsGo() { m_operationsLink->store(nullptr); }
    // Waits up to the limit until no step that began before is inside the
    // engine any more; false when one still was at the limit.
    bool waitUntilOperationsAreOut(std::chrono::milliseconds limit) const
    {
        return m_operationsLink->waitUntilUnused(limit);
    }

private:
    const std::shared_ptr<QVEngineLink> m_operationsLink;
};
