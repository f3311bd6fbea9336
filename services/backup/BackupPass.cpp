/*
 * Runs backup passes on threads of its own. startGroups records and splits the paths, startRunner
 * claims them in m_heldPaths and starts a thread, and runBackupSets alternates runOnePass with
 * pauseBeforeNextPass until a stop or until nothing is left to do; releasePaths then gives the
 * claim back. Failures come in from outside through retryAfterFailure and wait in m_failedSets for
 * the runner that holds the set, or start a new one. Where both locks are needed, m_mutex is taken
 * before m_stopMutex, and that order must be kept to avoid a deadlock.
 */
#include "services/backup/BackupPass.h"

#include "services/backup/QBackupStatusStore.h"
#include "services/backup/QNeoBackupDConfig.h"

#include "core/util/StringAdditions.h"
#include "platform/log/Log.h"
#include "platform/volumes/MountTable.h"

#include <algorithm>

namespace {

constexpr quint64 kLargeSetBaseLimit = 900;
constexpr qint64 kLargeSetScanned = 100001;
constexpr qint64 kHugeSetScanned = 1000000;

} // namespace

BackupPass::BackupPass(Dependencies dependencies) : m_dependencies(std::move(dependencies))
{
    // The lambda keeps a pointer to this object, which cannot be copied and whose destructor joins
    // the runners before the members go.
    if (!m_dependencies.sleep)
        m_dependencies.sleep = [this](std::chrono::milliseconds d) { return sleepUnlessStopped(d); };
    if (!m_dependencies.isNetworkPath)
        m_dependencies.isNetworkPath = isOnNetworkVolume;
}

BackupPass::~BackupPass() { stop(); }

quint64 BackupPass::pauseSeconds(quint64 baseTime, qint64 scanned, qint64 uploaded)
{
    quint64 base = baseTime;
    // A base of 600 becomes 1200 for 200000 scanned items and 1800 for 1000001; exactly 1000000
    // still doubles. A base above 900 is never stretched.
    if (base <= kLargeSetBaseLimit && scanned >= kLargeSetScanned)
        base *= scanned > kHugeSetScanned ? 3 : 2;
    else if (scanned < 1)
        return base;
    // The cast drops the fraction: 99 uploads of 100 scanned give 0 and the whole base, 100 of 100
    // give 1 and no pause. The branch above has already returned for a count of zero, which would
    // divide by zero here.
    const auto ratio = quint64(float(uploaded) / float(scanned));
    // Twice as many uploads as scans or more would give a negative pause: start at once.
    return ratio >= 1 ? 0 : base;
}

std::chrono::seconds BackupPass::retryPause(int failedPasses)
{
    std::chrono::seconds pause = kFirstRetry;
    // One failed pass gives 5 s, two 10 s, eight 640 s; the ninth reaches 1280 s and is cut to 900
    // s. The loop ends once the limit is reached, so a high count cannot overflow the pause.
    for (int pass = 1; pass < failedPasses && pause < kLongestRetry; ++pass)
        pause *= 2;
    return std::min(pause, std::chrono::seconds(kLongestRetry));
}

bool BackupPass::isOnNetworkVolume(const QString& path)
{
    const std::optional<platform::Volume> volume = platform::MountTable::volumeForPath(path);
    // A path for which no volume is found counts as local.
    return volume && volume->isNetwork;
}

bool BackupPass::sleepUnlessStopped(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_stopMutex);
    // wait_for returns the predicate's value, so true means the whole time passed without a stop.
    // After a stop it returns false at once, so later sleeps do not delay the shutdown.
    return !m_stopChanged.wait_for(lock, duration, [this] { return m_stopped; });
}

bool BackupPass::stopped() const
{
    std::lock_guard lock(m_stopMutex);
    return m_stopped;
}

void BackupPass::stop()
{
    {
        // The flag changes under the mutex so that a sleeper between its check and its wait cannot
        // miss the notification.
        std::lock_guard lock(m_stopMutex);
        m_stopped = true;
    }
    m_stopChanged.notify_all();
    std::vector<std::thread> runners;
    {
        QMutexLocker lock(&m_mutex);
        // The threads are taken out under the lock but joined without it, because a runner that is
        // ending needs m_mutex in releasePaths. No thread can be added after the swap: startRunner
        // and joinRepeatedPasses check the stop flag under this same mutex. A runner must not call
        // stop() itself, as it would join its own thread.
        runners.swap(m_runners);
    }
    for (std::thread& runner : runners)
        runner.join();
}

QStringList BackupPass::runningPaths() const
{
    QMutexLocker lock(&m_mutex);
    return QStringList(m_heldPaths.cbegin(), m_heldPaths.cend());
}

void BackupPass::runBackupPass(const QStringList& paths) { startGroups(paths, false); }

void BackupPass::joinRepeatedPasses(const QStringList& paths)
{
    QMutexLocker lock(&m_mutex);
    // The helper thread goes into m_runners too, so stop() waits for it like any runner.
    if (!stopped())
        m_runners.emplace_back([this, paths] { startGroups(paths, true); });
}

void BackupPass::startGroups(const QStringList& paths, bool repeatingOnly)
{
    for (const QString& path : paths)
        m_dependencies.status->addBackupSet(path);
    QV_LOG("BACKUP SET ORDER IS %s", qPrintable(m_dependencies.status->getBackupSets().join(u", ")));
    // This wait is on the calling thread, so runBackupPass blocks for it. A stop here leaves the
    // sets recorded but starts no runner.
    if (!m_dependencies.sleep(kSettleBeforeClassifying))
        return;
    QStringList local;
    QStringList network;
    for (const QString& path : paths)
        (m_dependencies.isNetworkPath(path) ? network : local) << path;
    const bool loopLocal = m_dependencies.config->loopPathsInDevices();
    const bool loopNetwork = m_dependencies.config->loopPathsInNetworkDevices();
    // A group that does not loop still gets a runner for a single pass, unless only repeating
    // groups were asked for. An empty group is dropped in startRunner.
    if (loopLocal || !repeatingOnly)
        startRunner(local, loopLocal, false);
    if (loopNetwork || !repeatingOnly)
        startRunner(network, loopNetwork, true);
}

void BackupPass::startRunner(const QStringList& paths, bool loop, bool network, bool retrying)
{
    QStringList fresh;
    // Looking for held paths and claiming them happen under one lock, so two callers cannot both
    // start a runner for the same path.
    QMutexLocker lock(&m_mutex);
    if (stopped())
        return;
    for (const QString& path : paths) {
        if (!m_heldPaths.contains(path))
            fresh << path;
    }
    if (fresh.isEmpty())
        return;
    for (const QString& path : std::as_const(fresh))
        m_heldPaths.insert(path);
    m_runners.emplace_back([this, fresh, loop, network, retrying] {
        runBackupSets(fresh, loop, network, retrying);
        // runBackupSets narrows its own copy of the list, so this releases every path claimed
        // above, including those dropped after the first pass.
        releasePaths(fresh);
    });
}

void BackupPass::releasePaths(const QStringList& paths)
{
    QStringList failed;
    {
        // Releasing a path and looking for its failure are one step under the lock. A failure
        // noted earlier is found here; one noted later finds the path free and starts its own
        // runner, so none is lost between the two.
        QMutexLocker lock(&m_mutex);
        for (const QString& path : paths) {
            m_heldPaths.remove(path);
            // Failed after the runner's last look: a new runner tries again.
            if (m_failedSets.contains(path))
                failed << path;
        }
    }
    // Started after the lock is released, since startRunner takes the same mutex. Once stopped, it
    // starts nothing, so retries cannot go on during shutdown.
    for (const QString& path : std::as_const(failed))
        startRunner({path}, false, m_dependencies.isNetworkPath(path), true);
}

void BackupPass::retryAfterFailure(const QString& itemPath)
{
    const QString set = backupSetOf(itemPath);
    if (set.isEmpty())
        return;
    {
        QMutexLocker lock(&m_mutex);
        // Marked before the check for a holder, so that a runner still holding the set will find
        // the failure.
        m_failedSets.insert(set);
        if (m_heldPaths.contains(set))
            return; // its runner looks at the failures after its pass
    }
    startRunner({set}, false, m_dependencies.isNetworkPath(set), true);
}

QString BackupPass::backupSetOf(const QString& itemPath) const
{
    QString found;
    for (const QString& set : m_dependencies.status->getBackupSets()) {
        // The longest match wins when sets are nested: with /a and /a/b, an item /a/b/c belongs to
        // /a/b. The result is empty when no set contains the item.
        if (isAncestorOfPath(set, itemPath) && set.size() > found.size())
            found = set;
    }
    return found;
}

QStringList BackupPass::takeFailedSets(const QStringList& paths)
{
    QStringList failed;
    QMutexLocker lock(&m_mutex);
    for (const QString& path : paths) {
        // remove() is true only for a path that was marked, so each failure is reported once and a
        // later one marks the set anew.
        if (m_failedSets.remove(path))
            failed << path;
    }
    return failed;
}

int BackupPass::noteFailedPass(const QStringList& paths)
{
    int most = 0;
    QMutexLocker lock(&m_mutex);
    for (const QString& path : paths)
        most = std::max(most, ++m_failedPasses[path]);
    return most;
}

void BackupPass::runBackupSets(QStringList paths, bool loop, bool network, bool retrying)
{
    // A runner started for a failure has had no pass of its own yet, so it waits before its first
    // one.
    if (retrying) {
        const std::chrono::seconds pause = retryPause(noteFailedPass(paths));
        QV_LOG("Items of %s failed; trying again in %lld s", qPrintable(paths.join(u", ")),
               static_cast<long long>(pause.count()));
        if (!m_dependencies.sleep(pause))
            return;
        // The coming pass covers failures noted up to now. Clearing them after it would also lose
        // those of the pass itself.
        takeFailedSets(paths);
    }
    for (bool firstPass = !retrying;; firstPass = false) {
        qint64 scanned = 0;
        qint64 uploaded = 0;
        if (!runOnePass(paths, firstPass, &scanned, &uploaded))
            return;
        const std::optional<std::chrono::seconds> pause = pauseBeforeNextPass(&paths, loop, network, scanned, uploaded);
        if (!pause || !m_dependencies.sleep(*pause))
            return;
    }
}

std::optional<std::chrono::seconds> BackupPass::pauseBeforeNextPass(QStringList* paths, bool loop, bool network,
                                                                    qint64 scanned, qint64 uploaded)
{
    const QStringList failed = takeFailedSets(*paths);
    std::optional<std::chrono::seconds> retry;
    {
        QMutexLocker lock(&m_mutex);
        for (const QString& path : std::as_const(*paths)) {
            // A set that came through without a failure starts again at the shortest retry pause
            // next time.
            if (!failed.contains(path))
                m_failedPasses.remove(path);
        }
    }
    if (!failed.isEmpty()) {
        retry = retryPause(noteFailedPass(failed));
        QV_LOG("Items of %s failed; trying again in %lld s", qPrintable(failed.join(u", ")),
               static_cast<long long>(retry->count()));
    }
    // Without the loop only the failed sets go again: if B of A and B failed, the next pass takes
    // B alone. With no failure, retry is empty and the runner ends.
    if (!loop) {
        *paths = failed;
        return retry;
    }
    if (std::none_of(paths->cbegin(), paths->cend(), [this](const QString& path) { return isBackupSet(path); })) {
        QV_LOG("No backup set left in the loop %s", network ? "of NetworkDevice" : "of Device");
        return std::nullopt;
    }
    QV_LOG("Current loop %s ended, Operation BackupSet Path %s", network ? "of NetworkDevice" : "of Device",
           qPrintable(paths->join(u", ")));
    const quint64 baseTime = quint64(m_dependencies.config->baseTime());
    QV_LOG("Config BaseTime value is %llu", static_cast<unsigned long long>(baseTime));
    const std::chrono::seconds pause(pauseSeconds(baseTime, scanned, uploaded));
    // The looping group goes again as a whole, not just its failed sets. A retry of 5 s beats a
    // regular pause of 1200 s, while a regular pause of 0 stays 0.
    return retry ? std::min(*retry, pause) : pause;
}

bool BackupPass::runOnePass(const QStringList& paths, bool firstPass, qint64* scanned, qint64* uploaded)
{
    // All sets of one pass share this session id.
    const QString sessionId = m_dependencies.newSessionId();
    for (const QString& path : paths) {
        // Removed from the backup while the runner holds it.
        if (!isBackupSet(path))
            continue;
        // Without an engine the waits for suspension and for the queue are skipped, but the path
        // is still handed to backupPath.
        const std::shared_ptr<QBackupEngine> engine = m_dependencies.engine();
        if (!waitWhileSuspended(engine) || !m_dependencies.sleep(kBeforeEachSet))
            return false;
        const qint64 parallel = parallelismFor(path);
        QV_LOG("Set MaxConcurrent Upload Path %s, max_parallel %lld", qPrintable(path), static_cast<long long>(parallel));
        // A later pass may trust the last scan of a set the history knows under exactly this path.
        const bool skipScan = !firstPass && m_dependencies.lastBackupSetPath
            && m_dependencies.lastBackupSetPath(path) == std::optional<QString>(path);
        if (engine) {
            // Both settings belong to this path and must be in place before backupPath schedules
            // it.
            engine->setUploadMaxParallel(parallel);
            engine->setSkipScan(skipScan);
        }
        m_dependencies.backupPath(path, sessionId);
        // The counts are read only after the queue has run empty, and the next path is not
        // scheduled before then.
        if (!waitForEmptyQueue(engine))
            return false;
        *scanned += m_dependencies.status->scannedCount();
        *uploaded += m_dependencies.status->uploadedCount();
    }
    return true;
}

bool BackupPass::isBackupSet(const QString& path) const
{
    return !m_dependencies.isBackupSet || m_dependencies.isBackupSet(path);
}

bool BackupPass::waitWhileSuspended(const std::shared_ptr<QBackupEngine>& engine)
{
    while (engine && engine->isSuspended()) {
        if (!m_dependencies.sleep(kSuspendedRecheck))
            return false;
    }
    return true;
}

bool BackupPass::waitForEmptyQueue(const std::shared_ptr<QBackupEngine>& engine)
{
    // Waiting in slices of a second lets a stop be noticed while the queue is still busy.
    while (engine && !engine->waitUntilAllOperationsAreFinished(kQueueWaitSlice)) {
        if (stopped())
            return false;
    }
    return !stopped();
}

qint64 BackupPass::parallelismFor(const QString& path) const
{
    qint64 parallel = m_dependencies.config->maxParallelUpload();
    const QString lowered = path.toLower();
    for (const QString& marker : m_dependencies.config->specPaths()) {
        // Only the path is lowered, so a marker with a capital letter matches nothing.
        if (lowered.contains(marker))
            parallel = m_dependencies.config->override_upload();
    }
    return parallel;
}
