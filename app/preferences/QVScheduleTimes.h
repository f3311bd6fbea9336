#pragma once

#include <QString>
#include <QTime>

// The schedule file's times are "HH:mm"; a time that does not read shows as
// the current time, as the scheduler would take none.
namespace scheduletimes {
inline const QString kFormat = QStringLiteral("HH:mm");

inline QTime parse(const QString& text)
{
    const QTime time = QTime::fromString(text.trimmed(), kFormat);
    if (time.isValid())
        return time;
    const QTime single = QTime::fromString(text.trimmed(), QStringLiteral("H:mm"));
    return single.isValid() ? single : QTime::currentTime();
}

inline QString format(const QTime& time)
{
    return time.toString(kFormat);
}
} // namespace scheduletimes
