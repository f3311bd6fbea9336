/*
 * Gives service code access to the bus call running on its thread, through pointers that are set
 * only during that call; outside one, these methods answer with null, false or an empty string.
 */
#include "platform/bus/BusCallContext.h"

#include "platform/bus/BusDeferredReply.h"

#include <QDBusMessage>

namespace platform {

std::shared_ptr<BusDeferredReply> BusCallContext::deferReply()
{
    if (!m_message || !m_connection)
        return nullptr;
    m_deferred = true;
    // The handle gets its own copies of connection and message, because it may outlive the call.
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

QString BusCallContext::runningCallSender()
{
    return t_running && t_running->m_message ? t_running->m_message->service() : QString();
}

} // namespace platform
