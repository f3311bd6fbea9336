/*
 * Sends log output into one static list that a new capture clears first, and hands readers a copy
 * taken under the mutex that writing also holds.
 */
#pragma once

#include "platform/log/Log.h"

#include <QStringList>

#include <mutex>

// Collects the log lines written while it lives.
class LogCapture {
public:
    LogCapture()
    {
        lines().clear();
        platform::log::setSink(&LogCapture::write);
    }
    ~LogCapture() { platform::log::setSink(nullptr); }

    QStringList captured() const
    {
        std::lock_guard lock(mutex());
        return lines();
    }
    bool contains(const QString& text) const
    {
        const QStringList all = captured();
        return std::any_of(all.cbegin(), all.cend(), [&](const QString& line) { return line.contains(text); });
    }

private:
    // Static because it is passed as the sink without an object, which is why the list and its
    // mutex are static too.
    static void write(const QString& line)
    {
        std::lock_guard lock(mutex());
        lines().append(line);
    }
    static QStringList& lines()
    {
        static QStringList all;
        return all;
    }
    static std::mutex& mutex()
    {
        static std::mutex lock;
        return lock;
    }
};
