#pragma once

#include "platform/error/Error.h"

namespace platform {

class BusCaller;

// Mixed into a service object that wants to know who is calling or to answer
// a call with an error (as QDBusContext does for Qt's own adaptors). Valid
// only while a method called from the bus runs, on the service's thread.
class BusCallContext {
public:
    virtual ~BusCallContext() = default;

protected:
    // The caller of the method now running, nullptr outside a bus call.
    const BusCaller* caller() const { return m_caller; }
    // Makes the running call end with this error instead of its result.
    void failCall(const Error& error) { m_failure = error; }

private:
    friend class BusObjectDispatcher;
    const BusCaller* m_caller = nullptr;
    Error m_failure;
};

} // namespace platform
