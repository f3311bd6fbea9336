#pragma once

#include "platform/error/Error.h"
#include "platform/fsevents/FileSystemEvent.h"

#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

class QObject;

namespace platform {

class OwnWriteMarks;

// Watches one or more folder trees and delivers their changes in batches:
// the events seen during `latency` after the first one are delivered together
// as one batch, in the order they happened (see InotifyEventDecoder for what
// the events say and how renames, new folders and lost events are reported).
// The window is measured on the dispatch layer's time (DispatchQueue::now), so
// a test that runs that time by hand decides when a window closes.
//
// Threads: each running stream has one reader thread of its own. Batches are
// delivered on that thread unless an executor is set; callbacks of different
// streams may then run at the same time. `deliverOn(object)` delivers on the
// thread of a Qt object instead (queued, needs that thread's event loop).
//
// A watched path that does not exist (yet) is not an error: the stream waits
// for it, checking about once a second, and when it appears reports
// RootChanged and its contents as created. A root that goes away is reported
// (Removed when it was deleted, RootChanged in every case) and waited for the
// same way. Changes this process marks in its OwnWriteMarks are not reported.
//
// start() and stop() are called by the owner, from any one thread at a time.
// After stop() returns no further batch is started on the reader thread; a
// batch already handed to an executor may still run. stop() may be called from
// inside the callback; the destructor stops the stream.
class FileSystemEventStream {
public:
    using Callback = std::function<void(const FileSystemEventBatch& batch)>;
    using Executor = std::function<void(std::function<void()> task)>;

    static constexpr std::chrono::milliseconds kDefaultLatency{1000};
    // How often missing roots and folders that could not be watched are retried.
    static constexpr std::chrono::milliseconds kRetryInterval{1000};

    FileSystemEventStream(QStringList paths, Callback callback,
                          std::chrono::milliseconds latency = kDefaultLatency);
    ~FileSystemEventStream();
    FileSystemEventStream(const FileSystemEventStream&) = delete;
    FileSystemEventStream& operator=(const FileSystemEventStream&) = delete;

    // Both take effect at the next start().
    void setExecutor(Executor executor) { m_executor = std::move(executor); }
    void setOwnWriteMarks(std::shared_ptr<OwnWriteMarks> marks) { m_ownWrites = std::move(marks); }

    // Watches the existing roots before it returns, so a change made after
    // start() is reported. Fails for relative paths or when inotify cannot be
    // set up (too many inotify instances).
    Error start();
    void stop();
    bool isRunning() const { return bool(m_worker); }

    QStringList paths() const { return m_paths; }

    // An executor that runs each batch on `context`'s thread. Stop the stream
    // before destroying the context.
    static Executor deliverOn(QObject* context);

private:
    class Worker;

    QStringList m_paths;
    Callback m_callback;
    std::chrono::milliseconds m_latency;
    Executor m_executor;
    std::shared_ptr<OwnWriteMarks> m_ownWrites;
    std::shared_ptr<Worker> m_worker;
    std::thread m_thread;
};

} // namespace platform
