#pragma once

#include "platform/fsevents/FileSystemEvent.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace platform::testing {

// Collects the batches a stream delivers (from any thread) and lets a test
// wait, with a deadline, until the events it expects have arrived.
class EventCollector {
public:
    static constexpr std::chrono::seconds kDeadline{5};

    void add(const FileSystemEventBatch& batch);
    // Waits until `done` holds for all events so far; false at the deadline.
    bool waitFor(const std::function<bool(const QList<FileSystemEvent>&)>& done,
                 std::chrono::milliseconds deadline = kDeadline);
    bool waitForEvent(const QString& path, FileSystemEvent::Flags flags);
    QList<FileSystemEvent> events() const;
    QList<FileSystemEventBatch> batches() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QList<FileSystemEventBatch> m_batches;
};

// Whether an event for `path` carries all of `flags` (and, when given, came from `oldPath`).
bool hasEvent(const QList<FileSystemEvent>& events, const QString& path,
              FileSystemEvent::Flags flags, const QString& oldPath = {});
// Events that concern `path` (as their path or their old path).
QList<FileSystemEvent> eventsFor(const QList<FileSystemEvent>& events, const QString& path);
QString describe(const QList<FileSystemEvent>& events);

void writeFile(const QString& path, const QByteArray& contents = "data");

} // namespace platform::testing
