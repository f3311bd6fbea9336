/*
 * Turns inotify records for a set of folders into batches of events handed to a callback. start()
 * builds a Worker, has it watch the roots and then runs its loop on a reader thread. The loop
 * polls the inotify descriptor and a stop signal, feeds what it reads to the decoder and flushes a
 * batch when the batching window ends. Stream and thread share the Worker, which owns the
 * descriptor, so it lives until both let go. stop() silences queued deliveries before it ends the
 * thread, and the destructor calls it too.
 */
#include "platform/fsevents/FileSystemEventStream.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/fsevents/InotifyEventDecoder.h"
#include "platform/fsevents/OwnWriteMarks.h"
#include "platform/fsevents/StopSignal.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char* kErrorDomain = "platform.fsevents";
// Room for many records per read; the kernel never splits a record.
constexpr size_t kReadBufferSize = 64 * 1024;
// Reads per wake-up before the loop looks at its deadlines again.
constexpr int kMaxReadsPerWake = 64;

using Clock = InotifyEventDecoder::Clock;

// The dispatch layer's time, so tests that run it manually step through the
// batching window instead of racing it.
Clock::time_point timeNow()
{
    return DispatchQueue::now();
}

// Rounds up, because rounding down would end the poll just before the deadline and make the loop
// spin: 1.2 ms left gives 2. Longer waits are cut to 60000, which fits an int; the loop then
// simply polls again.
int millisecondsUntil(Clock::time_point deadline, Clock::time_point now)
{
    if (deadline <= now)
        return 0;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    return int(std::min<std::chrono::milliseconds::rep>(wait.count(), 60 * 1000));
}

} // namespace

// Everything the reader thread touches. Shared between the stream and its
// thread, so a stream stopped (or destroyed) from its own callback leaves the
// thread a valid object to finish with.
class FileSystemEventStream::Worker {
public:
    Worker(int inotifyFd, const QStringList& paths, std::shared_ptr<OwnWriteMarks> ownWrites,
           Callback callback, Executor executor, std::chrono::milliseconds latency)
        : m_inotifyFd(inotifyFd)
        , m_decoder(inotifyFd, paths, std::move(ownWrites))
        , m_callback(std::move(callback))
        , m_executor(std::move(executor))
        , m_latency(latency)
    {
    }

    // Runs when the last owner lets go, so the descriptor stays open while the reader thread may
    // use it. It also closes the descriptor when start() gives up after creating the Worker.
    ~Worker() { ::close(m_inotifyFd); }

    int stopSignalError() const { return m_stop.error(); }
    void watchRoots() { m_decoder.watchRoots(); }

    // The flag is cleared first, so batches already queued on the executor are dropped when their
    // turn comes.
    void requestStop()
    {
        *m_delivering = false;
        m_stop.request();
    }

    void run()
    {
        auto nextRetry = timeNow() + kRetryInterval;
        while (!m_stop.isRequested()) {
            const auto now = timeNow();
            // The window opens when pending events are first noticed and later ones do not extend
            // it: with a latency of 100 ms, events at 0 and 90 ms both go out at about 100.
            if (m_decoder.hasEvents() && !m_flushAt)
                m_flushAt = now + m_latency;
            pollfd fds[2] = {{m_inotifyFd, POLLIN, 0}, {m_stop.fd(), POLLIN, 0}};
            const int ready = ::poll(fds, 2, millisecondsUntil(nextDeadline(nextRetry), now));
            // A stop that arrived during the wait ends the loop before another read or flush;
            // events not yet flushed are dropped.
            if (m_stop.isRequested())
                break;
            // Taken afresh, since the poll may have slept; the time from before it would miss the
            // very deadline that ended the wait.
            const auto woke = timeNow();
            if (ready > 0 && (fds[0].revents & POLLIN))
                readEvents(woke);
            // Comes before the flush, so that a rename half whose time is up can be settled in
            // time for this batch.
            m_decoder.expirePendingMoves(woke);
            if (woke >= nextRetry) {
                m_decoder.retry();
                nextRetry = woke + kRetryInterval;
            }
            if (m_flushAt && woke >= *m_flushAt)
                flush();
        }
    }

private:
    // The retry time is always set, so the poll always has a finite wait even with nothing
    // pending.
    Clock::time_point nextDeadline(Clock::time_point nextRetry) const
    {
        auto deadline = nextRetry;
        if (m_flushAt)
            deadline = std::min(deadline, *m_flushAt);
        if (const auto pairing = m_decoder.nextPairingDeadline())
            deadline = std::min(deadline, *pairing);
        return deadline;
    }

    void readEvents(Clock::time_point now)
    {
        // The limit, at most 64 reads of 64 KiB, keeps a steady flow of changes from holding off
        // the flush and the stop check.
        for (int reads = 0; reads < kMaxReadsPerWake; ++reads) {
            const ssize_t length = ::read(m_inotifyFd, m_buffer.data(), m_buffer.size());
            if (length <= 0) {
                // EAGAIN is the normal end: the descriptor is non-blocking and has been drained.
                // After EINTR the next poll reports any data still waiting.
                if (length < 0 && errno != EAGAIN && errno != EINTR)
                    QV_LOG("Reading file-system events failed: %s", std::strerror(errno));
                return;
            }
            m_decoder.decode(m_buffer.data(), size_t(length), now);
        }
    }

    void flush()
    {
        const FileSystemEventBatch batch = m_decoder.takeBatch();
        // Events held back behind a rename half go out once it is resolved.
        m_flushAt.reset();
        // Ends the next window at the pairing deadline if there is one; left unset, the loop would
        // make these events wait a full latency again.
        if (m_decoder.hasEvents())
            m_flushAt = m_decoder.nextPairingDeadline().value_or(timeNow() + m_latency);
        if (batch.isEmpty())
            return;
        // Without an executor the callback runs on the reader thread, and reading pauses until it
        // returns.
        if (!m_executor) {
            m_callback(batch);
            return;
        }
        // Captures copies and the shared flag, not the Worker, so the task may outlive it. The
        // flag is tested when the task runs, not when it is queued.
        m_executor([callback = m_callback, batch, delivering = m_delivering] {
            if (*delivering)
                callback(batch);
        });
    }

    const int m_inotifyFd;
    StopSignal m_stop;
    InotifyEventDecoder m_decoder;
    const Callback m_callback;
    const Executor m_executor;
    const std::chrono::milliseconds m_latency;
    std::shared_ptr<std::atomic<bool>> m_delivering = std::make_shared<std::atomic<bool>>(true);
    std::optional<Clock::time_point> m_flushAt;
    std::vector<char> m_buffer = std::vector<char>(kReadBufferSize);
};

FileSystemEventStream::FileSystemEventStream(QStringList paths, Callback callback,
                                             std::chrono::milliseconds latency)
    : m_paths(std::move(paths))
    , m_callback(std::move(callback))
    , m_latency(latency)
{
}

FileSystemEventStream::~FileSystemEventStream()
{
    stop();
}

Error FileSystemEventStream::start()
{
    // Starting a running stream succeeds and changes nothing.
    if (m_worker)
        return {};
    if (m_paths.isEmpty())
        return Error(kErrorDomain, EINVAL, QStringLiteral("No folder to watch"));
    for (const QString& path : std::as_const(m_paths)) {
        if (!QDir::isAbsolutePath(path))
            return Error(kErrorDomain, EINVAL, QStringLiteral("Not an absolute path: %1").arg(path));
    }
    const int inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd < 0) {
        const int error = errno;
        QV_LOG("Cannot watch %s: inotify: %s", qPrintable(m_paths.join(QLatin1String(", "))),
               std::strerror(error));
        return Error(kErrorDomain, error, QString::fromLocal8Bit(std::strerror(error)));
    }
    auto worker = std::make_shared<Worker>(inotifyFd, m_paths, m_ownWrites, m_callback, m_executor,
                                           m_latency);
    if (const int error = worker->stopSignalError())
        return Error(kErrorDomain, error, QString::fromLocal8Bit(std::strerror(error)));
    m_worker = std::move(worker);
    // Done before the thread exists, so this call and the loop never use the decoder at the same
    // time.
    m_worker->watchRoots();
    m_thread = std::thread([worker = m_worker] { worker->run(); });
    return {};
}

void FileSystemEventStream::stop()
{
    if (!m_worker)
        return;
    m_worker->requestStop();
    StopSignal::finish(m_thread);
    // Gives up only the stream's share, as the thread's function holds its own. An empty m_worker
    // also lets start() run again.
    m_worker.reset();
}

FileSystemEventStream::Executor FileSystemEventStream::deliverOn(QObject* context)
{
    // The guard turns null when the context is destroyed, and later tasks are then dropped.
    // Otherwise the task is queued to the thread the context lives in.
    return [guard = QPointer<QObject>(context)](std::function<void()> task) {
        if (QObject* target = guard.data())
            QMetaObject::invokeMethod(target, std::move(task), Qt::QueuedConnection);
    };
}

} // namespace platform
