/*
 * Turns messages from the logging macros, from plain output and from Qt into single lines and
 * sends them to standard error or to a sink set by a test. The paths meet in emitLine(), which
 * picks the target and adds the decoration. Debug switches are a table under a mutex that callers
 * ask before they write; the sink is a separate atomic pointer.
 */
#include "platform/log/Log.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::log {

namespace {

// A static inside a function is built on first use, so logging also works while other globals are
// still being set up. The same holds for switches(), which may be touched only with this mutex
// held.
QMutex& switchesMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<QString, bool>& switches()
{
    static QHash<QString, bool> table;
    return table;
}

std::atomic<Sink> currentSink{nullptr};

// Whether standard error is the journal's stream: systemd names that stream
// ("device:inode") in JOURNAL_STREAM, which programs started under it (a bus
// daemon's activated services too) inherit along with the stream itself.
bool standardErrorIsJournal()
{
    const char* stream = std::getenv("JOURNAL_STREAM");
    struct stat info {};
    if (!stream || ::fstat(STDERR_FILENO, &info) != 0)
        return false;
    // With device 8 and inode 1234 this gives "8:1234". A variable inherited by a program whose
    // standard error was redirected since then no longer matches.
    const QByteArray expected = QByteArray::number(quint64(info.st_dev)) + ':' + QByteArray::number(quint64(info.st_ino));
    return expected == stream;
}

const char* severityName(Severity severity)
{
    switch (severity) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    case Severity::Notice: return "notice";
    case Severity::Info: return "info";
    case Severity::Debug: return "debug";
    }
    return "info";
}

void emitLine(Severity severity, const QString& line)
{
    // Loaded once, so the pointer tested is the pointer called even if setSink() runs in between.
    // A sink gets the line undecorated and without a newline.
    if (Sink sink = currentSink.load()) {
        sink(line);
        return;
    }
    // Decided at the first line that goes to standard error and kept for the life of the process.
    static const bool toJournal = standardErrorIsJournal();
    // One fputs per line keeps lines of concurrent threads whole.
    const QByteArray bytes = decoratedLine(severity, line, toJournal).toUtf8() + '\n';
    std::fputs(bytes.constData(), stderr);
}

QByteArray formatted(const char* format, va_list args)
{
    // The first pass only measures, and it uses up its va_list, so it works on a copy and leaves
    // args for the second.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    QByteArray message(length > 0 ? length : 0, '\0');
    // "n=%d" with 42 measures 4; the second pass may write 5 bytes, the last being the terminator,
    // for which QByteArray keeps room. A format error (negative length) gives an empty message.
    if (length > 0)
        std::vsnprintf(message.data(), size_t(length) + 1, format, args);
    return message;
}

} // namespace

namespace {

void writeFormatted(Severity severity, const char* function, int line, const char* format, va_list args)
{
    const QByteArray message = formatted(format, args);
    // The message is filled in last, so a "%1" within it is not taken for a placeholder.
    emitLine(severity, QStringLiteral("%1 [Line %2] %3")
                           .arg(QString::fromUtf8(function))
                           .arg(line)
                           .arg(QString::fromUtf8(message)));
}

} // namespace

void write(const char* function, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    writeFormatted(Severity::Info, function, line, format, args);
    va_end(args);
}

void writeAt(Severity severity, const char* function, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    writeFormatted(severity, function, line, format, args);
    va_end(args);
}

QString decoratedLine(Severity severity, const QString& line, bool toJournal)
{
    const QString program = QString::fromLocal8Bit(program_invocation_short_name);
    // Severity and line go into one arg() call, which replaces both at once, so percent signs in
    // the line stay as they are.
    const QString decorated =
        QStringLiteral("%1[%2] %3: %4").arg(program).arg(::getpid()).arg(QLatin1String(severityName(severity)), line);
    return toJournal ? QStringLiteral("<%1>").arg(int(severity)) + decorated : decorated;
}

void writePlain(const QString& text)
{
    emitLine(Severity::Info, text);
}

namespace {

Severity severityOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return Severity::Debug;
    case QtInfoMsg: return Severity::Info;
    case QtWarningMsg: return Severity::Warning;
    // Fatal messages are logged as errors; Qt itself ends the process after the handler returns.
    case QtCriticalMsg:
    case QtFatalMsg: return Severity::Error;
    }
    return Severity::Info;
}

void writeQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    emitLine(severityOf(type), message);
}

// Qt's own messages (bus, display, plug-ins) become lines like every other, in
// every program that logs: installed as the program starts, before main.
[[maybe_unused]] const bool qtMessagesInstalled = (qInstallMessageHandler(writeQtMessage), true);

} // namespace

void writePlainFormat(const char* format, va_list args)
{
    QByteArray line = formatted(format, args);
    // emitLine() adds a newline of its own, so "done\n" would otherwise leave an empty line behind
    // it.
    if (line.endsWith('\n'))
        line.chop(1);
    emitLine(Severity::Info, QString::fromUtf8(line));
}

void setDebugEnabled(const QString& component, bool enabled)
{
    QMutexLocker locker(&switchesMutex());
    switches().insert(component, enabled);
}

bool isDebugEnabled(const QString& component)
{
    QMutexLocker locker(&switchesMutex());
    // A component that was never switched has debug off.
    return switches().value(component, false);
}

QString safeUrl(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString();
}

void setSink(Sink sink)
{
    currentSink.store(sink);
}

} // namespace platform::log
