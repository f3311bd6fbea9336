/*
 * Puts the new pointer in place before waiting, and waits only when detaching.
 */
#include "core/client/QVDelegateSlot.h"

bool QVDelegateSlot::set(QVSyncClientDelegate* delegate, std::chrono::milliseconds limit)
{
    m_delegate.store(delegate);
    return delegate || m_delegate.waitUntilUnused(limit);
}
