#pragma once

#include "core/util/QVHeldPointer.h"

#include <chrono>

class QVSyncClientDelegate;

// The sync client's delegate, with the calls into it under way counted. The
// delegate is usually the service that owns the client, and the client can
// outlive it (a worker still holds it while the service ends): detaching
// waits until no call into the old delegate runs, so none reaches it after.
class QVDelegateSlot {
public:
    // Holds the delegate for as long as it lives; false when there is none.
    using Use = QVHeldPointer<QVSyncClientDelegate>::Use;

    Use use() const { return m_delegate.use(); }
    QVSyncClientDelegate* current() const { return m_delegate.current(); }

    // Sets the delegate; with nullptr, waits up to the limit for the calls
    // into the old one to end. Returns false when some still ran at the limit.
    bool set(QVSyncClientDelegate* delegate, std::chrono::milliseconds limit = kDetachWait);

    static constexpr std::chrono::milliseconds kDetachWait{10000};

private:
    QVHeldPointer<QVSyncClientDelegate> m_delegate;
};
