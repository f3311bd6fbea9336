/*
 * Gathers delivered batches under a mutex and answers questions about their events. A stream's
 * callback calls add(), which wakes a test blocked in waitFor(); the condition is checked against
 * all events since the last clear(), so one that came before the wait counts too. The free
 * functions work on the lists they are given and take no lock.
 */
#include "FsEventsTestSupport.h"

#include <QFile>
#include <QStringList>

namespace platform::testing {

void EventCollector::add(const FileSystemEventBatch& batch)
{
    {
        std::lock_guard lock(m_mutex);
        m_batches << batch;
    }
    // Notified after the lock is released, so that the woken test can take it at once.
    m_changed.notify_all();
}

bool EventCollector::waitFor(const std::function<bool(const QList<FileSystemEvent>&)>& done,
                             std::chrono::milliseconds deadline)
{
    std::unique_lock lock(m_mutex);
    // The condition runs with m_mutex held, so `done` must not call this collector: events() would
    // lock the same mutex again.
    return m_changed.wait_for(lock, deadline, [&] {
        QList<FileSystemEvent> all;
        for (const auto& batch : m_batches)
            all += batch;
        return done(all);
    });
}

bool EventCollector::waitForEvent(const QString& path, FileSystemEvent::Flags flags)
{
    return waitFor([&](const QList<FileSystemEvent>& events) { return hasEvent(events, path, flags); });
}

QList<FileSystemEvent> EventCollector::events() const
{
    std::lock_guard lock(m_mutex);
    QList<FileSystemEvent> all;
    for (const auto& batch : m_batches)
        all += batch;
    return all;
}

QList<FileSystemEventBatch> EventCollector::batches() const
{
    std::lock_guard lock(m_mutex);
    return m_batches;
}

void EventCollector::clear()
{
    std::lock_guard lock(m_mutex);
    m_batches.clear();
}

bool hasEvent(const QList<FileSystemEvent>& events, const QString& path,
              FileSystemEvent::Flags flags, const QString& oldPath)
{
    for (const FileSystemEvent& event : events) {
        // Further flags do not matter: an event with Created and IsFile matches a search for
        // Created. An empty oldPath leaves the old path unchecked.
        if (event.path == path && (event.flags & flags) == flags
            && (oldPath.isEmpty() || event.oldPath == oldPath))
            return true;
    }
    return false;
}

QList<FileSystemEvent> eventsFor(const QList<FileSystemEvent>& events, const QString& path)
{
    QList<FileSystemEvent> found;
    for (const FileSystemEvent& event : events) {
        if (event.path == path || event.oldPath == path)
            found << event;
    }
    return found;
}

QString describe(const QList<FileSystemEvent>& events)
{
    QStringList lines;
    for (const FileSystemEvent& event : events)
        lines << event.describe();
    return lines.join(QLatin1Char('\n'));
}

void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(contents);
}

} // namespace platform::testing
