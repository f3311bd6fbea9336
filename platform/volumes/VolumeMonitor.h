#pragma once

#include "platform/error/Error.h"
#include "platform/volumes/Volume.h"

#include <QList>

#include <functional>
#include <memory>
#include <thread>

namespace platform {

// Announces volumes as they are mounted and unmounted. The kernel flags
// /proc/self/mountinfo (POLLPRI) whenever the mount table changes; the monitor
// then reads the table again and announces the difference.
//
// start() announces every volume mounted at that time as appeared, as the
// disk services of other systems report the disks present when a session
// begins. A volume whose mount changed (same mount point remounted from
// another device) is announced as disappeared, then appeared.
//
// Threads: the monitor has one thread of its own; callbacks run on it unless
// an executor is set (see FileSystemEventStream::deliverOn for the Qt form).
// After stop() returns no further callback starts on that thread; stop() may be
// called from a callback; the destructor stops the monitor.
class VolumeMonitor {
public:
    using Callback = std::function<void(const Volume& volume)>;
    using Executor = std::function<void(std::function<void()> task)>;

    struct Changes {
        QList<Volume> appeared;
        QList<Volume> disappeared;
    };

    VolumeMonitor(Callback appeared, Callback disappeared);
    ~VolumeMonitor();
    VolumeMonitor(const VolumeMonitor&) = delete;
    VolumeMonitor& operator=(const VolumeMonitor&) = delete;

    // Takes effect at the next start().
    void setExecutor(Executor executor) { m_executor = std::move(executor); }

    Error start();
    void stop();
    bool isRunning() const { return bool(m_worker); }

    // The table as last read (empty before start()).
    QList<Volume> volumes() const;

    // What changed from one reading of the table to the next.
    static Changes compare(const QList<Volume>& before, const QList<Volume>& after);

private:
    class Worker;

    Callback m_appeared;
    Callback m_disappeared;
    Executor m_executor;
    std::shared_ptr<Worker> m_worker;
    std::thread m_thread;
};

} // namespace platform
