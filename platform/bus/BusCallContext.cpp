#include "platform/bus/BusCallContext.h"

#include "platform/bus/BusDeferredReply.h"

namespace platform {

std::shared_ptr<BusDeferredReply> BusCallContext::deferReply()
{
    if (!m_message || !m_connection)
        return nullptr;
    m_deferred = true;
    return std::make_shared<BusDeferredReply>(*m_connection, *m_message);
}

thread_local BusCallContext* BusCallContext::t_running = nullptr;

bool BusCallContext::failRunningCall(const Error& error)
{
    if (!t_running)
        return false;
    t_running->failCall(error);
    return true;
}

} // namespace platform
