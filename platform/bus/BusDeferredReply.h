#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariant>

#include <atomic>

namespace platform {

// The answer to a bus call that is sent after the method has returned, so a
// service can do slow work (a network request) off its bus thread while it
// goes on serving other callers. Safe to use from any thread; only the first
// answer is sent. A call whose answer is dropped unsent ends with an error
// reply, so the caller does not wait out its time limit.
class BusDeferredReply {
public:
    BusDeferredReply(QDBusConnection connection, QDBusMessage call);
    ~BusDeferredReply();
    BusDeferredReply(const BusDeferredReply&) = delete;
    BusDeferredReply& operator=(const BusDeferredReply&) = delete;

    void send(const QVariant& value);

private:
    QDBusConnection m_connection;
    QDBusMessage m_call;
    std::atomic<bool> m_sent{false};
};

} // namespace platform
