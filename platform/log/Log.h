#pragma once

#include <QString>
#include <QUrl>

#include <cstdarg>

// Logging for every program. Lines go to standard error, which the journal
// collects for services started by the session bus or systemd.
//
// QV_LOG("format %s", args...) writes "<function> [Line <n>] format" exactly
// as the core's messages are specified. QV_DEBUG(component, ...) writes the
// same only while that component's debug switch is on ("DebugLog" settings).
//
// Never pass a password, token, secret or a URL with its query: log
// `platform::log::safeUrl(url)` instead, which keeps the path only.

#define QV_LOG(...) ::platform::log::write(__func__, __LINE__, __VA_ARGS__)
#define QV_DEBUG(component, ...)                                                   \
    do {                                                                           \
        if (::platform::log::isDebugEnabled(component))                           \
            ::platform::log::write(__func__, __LINE__, __VA_ARGS__);               \
    } while (0)

namespace platform::log {

void write(const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Writes a line without the function and line prefix (plain program output).
void writePlain(const QString& text);
// The same from a printf format; one trailing newline of the text is dropped.
void writePlainFormat(const char* format, va_list args);

void setDebugEnabled(const QString& component, bool enabled);
bool isDebugEnabled(const QString& component);

// The scheme, host, port and path of a URL: what may appear in a log line.
QString safeUrl(const QUrl& url);

// Lets tests capture what would be written; nullptr restores standard error.
using Sink = void (*)(const QString& line);
void setSink(Sink sink);

} // namespace platform::log
