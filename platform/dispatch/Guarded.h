#pragma once

#include "platform/log/Log.h"

#include <QString>

#include <exception>

namespace platform::detail {

// Runs work given to the dispatch layer. An exception escaping it is logged
// ("exception in <kind> '<name>': <what>") and goes no further, so a worker,
// the timer or a queue never dies of one. False when the work threw.
template <class Work>
bool runGuarded(const char* kind, const QString& name, Work&& work)
{
    try {
        work();
        return true;
    } catch (const std::exception& error) {
        QV_LOG("exception in %s '%s': %s", kind, qPrintable(name), error.what());
    } catch (...) {
        QV_LOG("unknown exception in %s '%s'", kind, qPrintable(name));
    }
    return false;
}

} // namespace platform::detail
