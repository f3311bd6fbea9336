/*
 * Installs a terminate handler that logs the current exception and the call stack through QV_LOG
 * and then aborts. logUncaughtException() can also be called by itself, with or without an
 * exception in progress.
 */
#include "platform/log/UncaughtException.h"

#include "platform/log/Log.h"

#include <QStringList>

#include <cstdlib>
#include <exception>
#include <execinfo.h>

namespace platform::log {

namespace {

// Deeper stacks are cut off after this many frames, counted from the innermost.
constexpr int kMaxFrames = 64;

QString describeCurrentException()
{
    const std::exception_ptr current = std::current_exception();
    if (!current)
        return QStringLiteral("(no exception: terminate called directly)");
    // An exception_ptr does not show its type, so the exception is thrown again to let the catch
    // clauses sort it.
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& exception) {
        return QString::fromLocal8Bit(exception.what());
    } catch (...) {
        return QStringLiteral("(an exception of unknown type)");
    }
}

void onTerminate()
{
    logUncaughtException();
    // A terminate handler must not return.
    std::abort();
}

} // namespace

void logUncaughtException()
{
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    QStringList addresses;
    for (int i = 0; i < count; ++i)
        addresses << QStringLiteral("0x%1").arg(quintptr(frames[i]), 0, 16);
    QStringList symbols;
    // Null when memory runs out; the symbols line is then empty. The strings lie in the same block
    // as the array, so one free() releases both.
    if (char** names = ::backtrace_symbols(frames, count)) {
        for (int i = 0; i < count; ++i)
            symbols << QString::fromLocal8Bit(names[i]);
        std::free(names);
    }
    QV_LOG("in handler uncaught exception: %s", qUtf8Printable(describeCurrentException()));
    QV_LOG("in handler (%s)", qUtf8Printable(addresses.join(QStringLiteral(", "))));
    QV_LOG("in handler uncaught exception: (%s)", qUtf8Printable(symbols.join(QStringLiteral(", "))));
}

void installUncaughtExceptionHandler()
{
    std::set_terminate(onTerminate);
}

} // namespace platform::log
