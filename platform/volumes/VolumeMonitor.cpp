/*
 * Watches the mount table from a thread of its own and reports what came and went. start() opens
 * the table, builds a Worker, which takes the first reading, and starts the thread; run()
 * announces that reading, then sleeps in poll() until the table changes or a stop is requested.
 * Each change leads to a fresh reading, compared with the last one kept in the Worker. Monitor and
 * thread share the Worker, so its descriptor stays open until both let go. Its mutex guards the
 * list, which volumes() may copy while the monitor thread replaces it.
 */
#include "platform/volumes/VolumeMonitor.h"

#include "platform/fsevents/StopSignal.h"
#include "platform/log/Log.h"
#include "platform/volumes/MountTable.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char* kErrorDomain = "platform.volumes";

// Two readings describe the same mount when these agree (mount ids are reused
// after an unmount, so the id alone is not enough).
bool sameMount(const Volume& a, const Volume& b)
{
    // Options and labels are left out: a remount from rw to ro under the same id updates volumes()
    // but is not announced.
    return a.mountId == b.mountId && a.mountPoint == b.mountPoint && a.device == b.device
        && a.fileSystemType == b.fileSystemType;
}

bool containsMount(const QList<Volume>& volumes, const Volume& volume)
{
    return std::any_of(volumes.cbegin(), volumes.cend(),
                       [&](const Volume& other) { return sameMount(other, volume); });
}

Error posixError(int error)
{
    return Error(kErrorDomain, error, QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

// What the monitor thread touches; shared with it so that a monitor stopped
// from its own callback leaves the thread a valid object to finish with.
class VolumeMonitor::Worker {
public:
    Worker(int tableFd, Callback appeared, Callback disappeared, Executor executor)
        : m_tableFd(tableFd)
        , m_appeared(std::move(appeared))
        , m_disappeared(std::move(disappeared))
        , m_executor(std::move(executor))
        , m_volumes(MountTable::read())
    {
    }

    ~Worker() { ::close(m_tableFd); }

    int stopSignalError() const { return m_stop.error(); }

    QList<Volume> volumes() const
    {
        std::lock_guard lock(m_mutex);
        return m_volumes;
    }

    // Two flags are needed: the stop signal wakes poll() and holds back deliveries still to be
    // made, while m_delivering reaches tasks already handed to the executor.
    void requestStop()
    {
        *m_delivering = false;
        m_stop.request();
    }

    void run()
    {
        announce(Changes{volumes(), {}});
        while (!m_stop.isRequested()) {
            pollfd fds[2] = {{m_tableFd, POLLPRI, 0}, {m_stop.fd(), POLLIN, 0}};
            // An interrupted wait just goes round again: fds is built anew each time with revents
            // at 0, so no change is seen by mistake.
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                QV_LOG("Watching the mount table failed: %s", std::strerror(errno));
                return;
            }
            if (m_stop.isRequested())
                return;
            if (fds[0].revents & (POLLPRI | POLLERR))
                reread();
        }
    }

private:
    void reread()
    {
        const QList<Volume> current = MountTable::read();
        Changes changes;
        {
            std::lock_guard lock(m_mutex);
            changes = compare(m_volumes, current);
            m_volumes = current;
        }
        // Announced after the lock is released: a callback may call volumes(), which takes the
        // same mutex and would deadlock.
        announce(changes);
    }

    void announce(const Changes& changes)
    {
        // Disappeared comes first, so a mount point taken over by another device is given up
        // before its new volume is announced.
        for (const Volume& volume : changes.disappeared)
            deliver(m_disappeared, volume);
        for (const Volume& volume : changes.appeared)
            deliver(m_appeared, volume);
    }

    void deliver(const Callback& callback, const Volume& volume)
    {
        if (!callback || m_stop.isRequested())
            return;
        if (!m_executor) {
            callback(volume);
            return;
        }
        // The task holds its own copies and a share of the flag, so it can run after the Worker is
        // gone. It tests the flag when it runs, not when it is queued.
        m_executor([callback, volume, delivering = m_delivering] {
            if (*delivering)
                callback(volume);
        });
    }

    const int m_tableFd;
    StopSignal m_stop;
    const Callback m_appeared;
    const Callback m_disappeared;
    const Executor m_executor;
    std::shared_ptr<std::atomic<bool>> m_delivering = std::make_shared<std::atomic<bool>>(true);
    mutable std::mutex m_mutex;
    QList<Volume> m_volumes;
};

VolumeMonitor::VolumeMonitor(Callback appeared, Callback disappeared)
    : m_appeared(std::move(appeared))
    , m_disappeared(std::move(disappeared))
{
}

VolumeMonitor::~VolumeMonitor()
{
    stop();
}

Error VolumeMonitor::start()
{
    if (m_worker)
        return {};
    const int tableFd = ::open(MountTable::kMountInfoPath, O_RDONLY | O_CLOEXEC);
    if (tableFd < 0) {
        // Saved at once, since logging may change errno.
        const int error = errno;
        QV_LOG("Cannot watch the mount table: %s", std::strerror(error));
        return posixError(error);
    }
    // The Worker owns tableFd from here and closes it on the error return below. The table is
    // opened before the Worker's first reading, so a mount made between the two is still flagged
    // by poll().
    auto worker = std::make_shared<Worker>(tableFd, m_appeared, m_disappeared, m_executor);
    if (const int error = worker->stopSignalError())
        return posixError(error);
    // Set before the thread starts, so a callback that asks for volumes() finds the Worker.
    m_worker = std::move(worker);
    m_thread = std::thread([worker = m_worker] { worker->run(); });
    return {};
}

void VolumeMonitor::stop()
{
    if (!m_worker)
        return;
    m_worker->requestStop();
    StopSignal::finish(m_thread);
    m_worker.reset();
}

QList<Volume> VolumeMonitor::volumes() const
{
    return m_worker ? m_worker->volumes() : QList<Volume>();
}

VolumeMonitor::Changes VolumeMonitor::compare(const QList<Volume>& before, const QList<Volume>& after)
{
    Changes changes;
    for (const Volume& volume : before) {
        if (!containsMount(after, volume))
            changes.disappeared << volume;
    }
    for (const Volume& volume : after) {
        if (!containsMount(before, volume))
            changes.appeared << volume;
    }
    return changes;
}

} // namespace platform
