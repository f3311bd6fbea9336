#include "core/client/QVDelegateSlot.h"

// The count goes up before the delegate is read, and set() clears the
// delegate before it reads the count: either the use sees no delegate, or
// set() sees the use and waits for it.
QVDelegateSlot::Use::Use(const QVDelegateSlot& slot) : m_slot(slot), m_delegate(nullptr)
{
    m_slot.m_uses.fetch_add(1);
    m_delegate = m_slot.m_delegate.load();
}

QVDelegateSlot::Use::~Use() { m_slot.released(); }

void QVDelegateSlot::released() const
{
    if (m_uses.fetch_sub(1) != 1)
        return;
    // Under the mutex, so a waiter between its check and its wait cannot miss it.
    std::lock_guard lock(m_mutex);
    m_idle.notify_all();
}

bool QVDelegateSlot::set(QVSyncClientDelegate* delegate, std::chrono::milliseconds limit)
{
    m_delegate.store(delegate);
    if (delegate)
        return true;
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, limit, [this] { return m_uses.load() == 0; });
}
