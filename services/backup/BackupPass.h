#pragma once

#include "services/backup/QBackupEngine.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QBackupStatusStore;
class QNeoBackupDConfig;

// Keeps the backup sets backed up: the paths handed in are split into a
// local and a network group, and each group gets a runner that hands its
// paths to the engine one after another, waits until the engine's queue is
// empty after each, and, while the group's loop setting is on, pauses and
// starts over. The pause is the configured base time, stretched for very
// large sets and shortened when most scanned items were uploaded.
//
// Each runner has a thread of its own for its whole life; every wait is
// cancellable, and stop() (also run by the destructor) ends them all. A path
// that a live runner already holds gets no second runner. A path that is no
// longer a backup set is passed over, and a runner left with none ends.
//
// A set in which an item failed is passed over again after a retry pause
// that doubles with each failed pass (kFirstRetry up to kLongestRetry), by
// its own runner, or by a new one when none holds the set any more.
class BackupPass {
public:
    static constexpr std::chrono::seconds kSettleBeforeClassifying{2};
    static constexpr std::chrono::seconds kSuspendedRecheck{5};
    static constexpr std::chrono::seconds kBeforeEachSet{1};
    static constexpr std::chrono::milliseconds kQueueWaitSlice{1000};
    static constexpr std::chrono::seconds kFirstRetry{5};
    static constexpr std::chrono::seconds kLongestRetry{900};

    struct Dependencies {
        std::function<std::shared_ptr<QBackupEngine>()> engine;
        QNeoBackupDConfig* config = nullptr;
        QBackupStatusStore* status = nullptr;
        // Schedules one backup set (the service's backupPath).
        std::function<void(const QString& path, const QString& sessionId)> backupPath;
        std::function<bool(const QString& path)> isNetworkPath;
        // The path of the newest recorded backup session of this path, if any.
        std::function<std::optional<QString>(const QString& path)> lastBackupSetPath;
        // Waits; false when the pass was stopped meanwhile. Tests give their own.
        std::function<bool(std::chrono::milliseconds)> sleep;
        std::function<QString()> newSessionId;
        // Whether the path is still a backup set; none: always.
        std::function<bool(const QString& path)> isBackupSet;
    };

    explicit BackupPass(Dependencies dependencies);
    ~BackupPass();
    BackupPass(const BackupPass&) = delete;
    BackupPass& operator=(const BackupPass&) = delete;

    // Records the paths as backup sets and starts the runners of their groups;
    // returns once they run.
    void runBackupPass(const QStringList& paths);
    // On a thread of the pass, for callers that must not wait: the same, but
    // only for the groups whose loop setting is on.
    void joinRepeatedPasses(const QStringList& paths);
    // An item at or below the path failed: its backup set gets a retry pass.
    void retryAfterFailure(const QString& itemPath);
    // Ends every runner and waits for them.
    void stop();
    // Paths held by a live runner.
    QStringList runningPaths() const;

    // The pause between passes, in seconds.
    static quint64 pauseSeconds(quint64 baseTime, qint64 scanned, qint64 uploaded);
    // The pause before the retry after `failedPasses` passes in a row with failures (1 or more).
    static std::chrono::seconds retryPause(int failedPasses);
    // Where the default sleep and stop() meet; usable as Dependencies::sleep.
    bool sleepUnlessStopped(std::chrono::milliseconds duration);
    static bool isOnNetworkVolume(const QString& path);

private:
    void startGroups(const QStringList& paths, bool repeatingOnly);
    void runBackupSets(QStringList paths, bool loop, bool network, bool retrying);
    // The pause before the next pass: the regular one, shortened to the retry
    // pause when sets failed; nothing (stop) for a runner that does not loop
    // and has no failed set. `paths` becomes the sets of the next pass.
    std::optional<std::chrono::seconds> pauseBeforeNextPass(QStringList* paths, bool loop, bool network,
                                                            qint64 scanned, qint64 uploaded);
    // The given sets that failed since the last call, forgotten as failed.
    QStringList takeFailedSets(const QStringList& paths);
    int noteFailedPass(const QStringList& paths);
    QString backupSetOf(const QString& itemPath) const;
    // One pass over the group; false when stopped.
    bool runOnePass(const QStringList& paths, bool firstPass, qint64* scanned, qint64* uploaded);
    bool waitWhileSuspended(const std::shared_ptr<QBackupEngine>& engine);
    bool waitForEmptyQueue(const std::shared_ptr<QBackupEngine>& engine);
    qint64 parallelismFor(const QString& path) const;
    void startRunner(const QStringList& paths, bool loop, bool network, bool retrying = false);
    void releasePaths(const QStringList& paths);
    bool isBackupSet(const QString& path) const;
    bool stopped() const;

    Dependencies m_dependencies;
    mutable std::mutex m_stopMutex;
    std::condition_variable m_stopChanged;
    bool m_stopped = false;                  // guarded by m_stopMutex
    mutable QMutex m_mutex;
    QSet<QString> m_heldPaths;               // guarded by m_mutex
    QSet<QString> m_failedSets;              // guarded by m_mutex: failed since their last pass
    QHash<QString, int> m_failedPasses;      // guarded by m_mutex: passes in a row with failures
    std::vector<std::thread> m_runners;      // guarded by m_mutex
};
