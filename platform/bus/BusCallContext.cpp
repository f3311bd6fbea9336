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

} // namespace platform
