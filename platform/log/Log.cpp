#include "platform/log/Log.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace platform::log {

namespace {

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

void emitLine(const QString& line)
{
    if (Sink sink = currentSink.load()) {
        sink(line);
        return;
    }
    // One fputs per line keeps lines of concurrent threads whole.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fputs(bytes.constData(), stderr);
}

QByteArray formatted(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    QByteArray message(length > 0 ? length : 0, '\0');
    if (length > 0)
        std::vsnprintf(message.data(), size_t(length) + 1, format, args);
    return message;
}

} // namespace

void write(const char* function, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const QByteArray message = formatted(format, args);
    va_end(args);
    emitLine(QStringLiteral("%1 [Line %2] %3")
                 .arg(QString::fromUtf8(function))
                 .arg(line)
                 .arg(QString::fromUtf8(message)));
}

void writePlain(const QString& text)
{
    emitLine(text);
}

void writePlainFormat(const char* format, va_list args)
{
    QByteArray line = formatted(format, args);
    if (line.endsWith('\n'))
        line.chop(1);
    emitLine(QString::fromUtf8(line));
}

void setDebugEnabled(const QString& component, bool enabled)
{
    QMutexLocker locker(&switchesMutex());
    switches().insert(component, enabled);
}

bool isDebugEnabled(const QString& component)
{
    QMutexLocker locker(&switchesMutex());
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
