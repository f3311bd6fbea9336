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
// QV_WARNING and QV_ERROR write it with a higher severity.
//
// Each line begins with the program's name, its process id and the line's
// severity ("qbackup-xpc[1234] warning: "), so the lines of several programs
// in one terminal or journal can be told apart; where standard error is the
// journal's stream, a "<N>" syslog priority comes first, which the journal
// reads as the line's priority.
//
// Never pass a password, token, secret or a URL with its query: log
// `platform::log::safeUrl(url)` instead, which keeps the path only.

#define QV_LOG(...) ::platform::log::write(__func__, __LINE__, __VA_ARGS__)
#define QV_WARNING(...) \
    ::platform::log::writeAt(::platform::log::Severity::Warning, __func__, __LINE__, __VA_ARGS__)
#define QV_ERROR(...) ::platform::log::writeAt(::platform::log::Severity::Error, __func__, __LINE__, __VA_ARGS__)
#define QV_DEBUG(component, ...)                                                                          \
    do {                                                                                                  \
        if (::platform::log::isDebugEnabled(component))                                                  \
            ::platform::log::writeAt(::platform::log::Severity::Debug, __func__, __LINE__, __VA_ARGS__);  \
    } while (0)

namespace platform::log {

// The syslog priorities the journal reads.
enum class Severity { Error = 3, Warning = 4, Notice = 5, Info = 6, Debug = 7 };

// At Severity::Info.
void write(const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void writeAt(Severity severity, const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Writes a line without the function and line prefix (plain program output).
void writePlain(const QString& text);
// The same from a printf format; one trailing newline of the text is dropped.
void writePlainFormat(const char* format, va_list args);

void setDebugEnabled(const QString& component, bool enabled);
bool isDebugEnabled(const QString& component);

// The scheme, host, port and path of a URL: what may appear in a log line.
QString safeUrl(const QUrl& url);

// The line as it goes to standard error: the program, process and severity
// first, and the journal's "<N>" priority when `toJournal`.
QString decoratedLine(Severity severity, const QString& line, bool toJournal);

// Lets tests capture what would be written (without the decoration of
// decoratedLine); nullptr restores standard error.
using Sink = void (*)(const QString& line);
void setSink(Sink sink);

} // namespace platform::log
