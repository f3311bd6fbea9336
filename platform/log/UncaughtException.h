#pragma once

// Logs an exception that nothing caught before the process ends: its
// description, the return addresses of the call stack and their symbols, in
// three lines. The handler does not keep the process alive; it ends as it
// would have without it.
namespace platform::log {

// Makes logUncaughtException the process's terminate handler.
void installUncaughtExceptionHandler();

// Writes the three lines for the exception being handled now (if any).
void logUncaughtException();

} // namespace platform::log
