#pragma once

#include "platform/error/Error.h"

#include <QString>

#include <memory>

class QDBusConnection;
class QDBusMessage;

namespace platform {

class BusCaller;
class BusDeferredReply;

// Mixed into a service object that wants to know who is calling or to answer
// a call with an error (as QDBusContext does for Qt's own adaptors). Valid
// only while a method called from the bus runs, on the service's thread.
class BusCallContext {
public:
    virtual ~BusCallContext() = default;

    // Takes over the answer of the call now running: the dispatcher sends
    // nothing when the method returns, and the answer goes out when the
    // returned handle is given it. nullptr outside a bus call.
    std::shared_ptr<BusDeferredReply> deferReply();

    // Makes the bus call now running on this thread end with `error`, for a
    // service object that an adaptor (the context) puts on the bus and that
    // refuses an argument. False when no bus call runs on this thread: an
    // in-process caller learns of the refusal some other way.
    static bool failRunningCall(const Error& error);
    // The unique bus name of the caller of the bus call now running on this
    // thread; empty outside a bus call.
    static QString runningCallSender();

protected:
    // The caller of the method now running, nullptr outside a bus call.
    const BusCaller* caller() const { return m_caller; }
    // Makes the running call end with this error instead of its result.
    void failCall(const Error& error) { m_failure = error; }

private:
    friend class BusObjectDispatcher;
    // The context of the call now running on this thread, set by the dispatcher.
    static thread_local BusCallContext* t_running;
    const BusCaller* m_caller = nullptr;
    const QDBusMessage* m_message = nullptr;
    const QDBusConnection* m_connection = nullptr;
    bool m_deferred = false;
    Error m_failure;
};

} // namespace platform
