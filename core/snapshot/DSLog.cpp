/*
 * Passes the variadic arguments on to the logging layer as a va_list.
 */
#include "core/snapshot/DSLog.h"

#include "platform/log/Log.h"

#include <cstdarg>

void DSLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    platform::log::writePlainFormat(format, args);
    va_end(args);
}
