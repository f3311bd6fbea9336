#pragma once

#include "services/sync/SyncConflictResolver.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QVClock;
class QVSyncOperation;

// Conflicts of the engine's operations: the configured mode answers, or the
// user is asked. A question never holds up the service: the conflicting
// operation's thread waits for the answer, at most kConflictAnswerTimeout,
// while the main thread goes on; no answer cancels the operation, so nothing
// is overwritten and the next pass meets the conflict again.
//
// Thread-safe: the engine asks from its operation threads, the service
// cancels the open questions when it ends.
class SyncConflicts {
public:
    // A conflict question nobody answers is cancelled after this long.
    static constexpr std::chrono::seconds kConflictAnswerTimeout{600};

    struct Dependencies {
        // The configured resolution mode; empty when none is set.
        std::function<QString()> configuredMode;
        // Asks the user about a conflict (on the main thread); `answer` takes
        // the resolution code, at most once. None: conflicts without a
        // configured mode are cancelled.
        std::function<void(const QSyncConflictQuestion& question, std::function<void(qint32 code)> answer)> askConflict;
        // The time an unanswered question waits on; the system clock when none.
        std::shared_ptr<QVClock> clock;
        // The modification time of a remote item as the service's snapshot copy has it.
        std::function<QDateTime(const QString& remotePath)> cloudModified;
        // The local folder of a remote folder, when a sync folder holds it.
        std::function<std::optional<QString>(const QString& remotePath)> localPathOfRemoteSyncPath;
        // Hands an operation to the engine.
        std::function<void(const std::shared_ptr<QVSyncOperation>& operation)> schedule;
        // Runs a block on the main queue, unless the service is gone by then.
        std::function<void(std::function<void()> block)> onMainQueue;
    };

    explicit SyncConflicts(Dependencies dependencies);

    // The resolution code for a conflicting operation; on the operation's thread.
    qint32 resolveConflictForOperation(QVSyncOperation& operation);
    // After a conflict was solved: what "keep both" needs besides.
    void conflictSolved(QVSyncOperation& operation);
    // Cancels each question still waiting for its answer, so no operation waits past the service.
    void cancelOpenQuestions();

private:
    qint32 showConflictAlert(const QSyncConflictQuestion& question);
    void downloadParentAfterKeepBoth(QVSyncOperation& operation);

    const Dependencies m_dependencies;
    QMutex m_mutex;
    QHash<quint64, std::function<void()>> m_openQuestions;   // guarded by m_mutex
    quint64 m_nextQuestion = 0;                              // guarded by m_mutex
};
