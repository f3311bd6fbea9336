/*
 * Holds a bus call open after its method has returned and answers it once, from whichever thread
 * has the value. Both send and the destructor claim the m_sent flag first, so the caller gets
 * either the value or an error, never two answers.
 */
#include "platform/bus/BusDeferredReply.h"

#include "platform/bus/BusValues.h"
#include "platform/log/Log.h"

#include <QDBusError>

namespace platform {

BusDeferredReply::BusDeferredReply(QDBusConnection connection, QDBusMessage call)
    : m_connection(std::move(connection)), m_call(std::move(call))
{
}

BusDeferredReply::~BusDeferredReply()
{
    // The atomic exchange makes the claim and the check one step. One-way calls get no message at
    // all.
    if (m_sent.exchange(true) || !m_call.isReplyRequired())
        return;
    QV_LOG("%s was dropped unanswered", qPrintable(m_call.member()));
    m_connection.send(m_call.createErrorReply(QDBusError::errorString(QDBusError::NoReply),
                                              QStringLiteral("The service gave no answer")));
}

void BusDeferredReply::send(const QVariant& value)
{
    if (m_sent.exchange(true) || !m_call.isReplyRequired())
        return;
    int badIndex = -1;
    const QVariantList answer = busvalues::toBus({value}, &badIndex);
    // The flag is already claimed here, so this error is the call's only answer and the destructor
    // will stay silent.
    if (badIndex >= 0) {
        QV_LOG("the reply of %s cannot be sent", qPrintable(m_call.member()));
        m_connection.send(m_call.createErrorReply(QDBusError::errorString(QDBusError::InvalidArgs),
                                                  QStringLiteral("The reply cannot be sent")));
        return;
    }
    m_connection.send(m_call.createReply(answer));
}

} // namespace platform
