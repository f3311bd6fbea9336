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

class QSyncEngine;
class QVClock;
class QVSyncOperation;

// Conflicts of the engine's operations: the configured mode answers, or the
// user is asked. A question never holds anything up: the conflicting
// operation is cancelled at once (nothing is overwritten), the question
// stays open for kConflictAnswerTimeout and is asked once per item, and an
// answer within that time runs the operation again with the answer as its
// mode. Other transfers go on meanwhile, and the service can end at any time.
//
// "Keep both" leaves both versions on both sides once its transfer has
// ended (operationCompleted): never by fetching the folder, which would
// overwrite other edits in it.
//
// Thread-safe: the engine asks from its operation threads, the service
// forgets the open questions when it ends.
class SyncConflicts {
public:
    // A conflict question nobody answers is dropped after this long.
    static constexpr std::chrono::seconds kConflictAnswerTimeout{600};

    struct Dependencies {
        // The configured resolution mode; empty when none is set.
        std::function<QString()> configuredMode;
        // Asks the user about a conflict (on the main thread); `answer` takes
        // the resolution code, at most once. None: conflicts without a
        // configured mode are cancelled.
        std::function<void(const QSyncConflictQuestion& question, std::function<void(qint32 code)> answer)> askConflict;
        // The clock that ages unanswered questions; the system clock when none.
        std::shared_ptr<QVClock> clock;
        // The modification time of a remote item as the service's snapshot copy has it.
        std::function<QDateTime(const QString& remotePath)> cloudModified;
        // The local folder of a remote folder, when a sync folder holds it.
        std::function<std::optional<QString>(const QString& remotePath)> localPathOfRemoteSyncPath;
        // Hands an operation to the engine.
        std::function<void(const std::shared_ptr<QVSyncOperation>& operation)> schedule;
        // Runs a block on the main queue, unless the service is gone by then.
        std::function<void(std::function<void()> block)> onMainQueue;
        std::function<std::shared_ptr<QSyncEngine>()> engine;
    };

    explicit SyncConflicts(Dependencies dependencies);

    // The resolution code for a conflicting operation; on the operation's thread.
    qint32 resolveConflictForOperation(QVSyncOperation& operation);
    // After a conflict was solved.
    void conflictSolved(QVSyncOperation& operation);
    // A successful operation ended: what "keep both" needs besides.
    void operationCompleted(const QVSyncOperation& operation);
    // Forgets every open question: a late answer then changes nothing.
    void cancelOpenQuestions();

private:
    // The conflict questions put to the user and not answered yet, by the
    // item they are about: each with the operation that its answer runs again.
    struct OpenQuestion {
        quint64 id = 0;
        double askedAt = 0;
        std::shared_ptr<QVSyncOperation> again;
    };

    qint32 showConflictAlert(const QSyncConflictQuestion& question, const QVSyncOperation& operation);
    void answered(const QString& item, quint64 question, qint32 code);
    std::shared_ptr<QVClock> clock() const;
    // After an upload that kept both versions: this computer's version, now
    // on the server under its conflict name, takes that name here too, and
    // the server's version of the original name comes down alone.
    void fetchOriginalAfterKeepBoth(const QVSyncOperation& upload);
    // After a rename that went to another name on the server: the item here
    // follows it, and the server's item of the name comes down.
    void followRenameKeptBoth(const QVSyncOperation& rename);
    // After a download that kept both versions: the server's version, now
    // here under the conflict name, goes up under that name, and this
    // computer's version of the original name goes up over the server's.
    void sendBothAfterKeepBoth(const QVSyncOperation& download);
    void upload(const QString& localPath, const QString& remotePath) const;

    const Dependencies m_dependencies;
    QMutex m_mutex;
    QHash<QString, OpenQuestion> m_openQuestions;   // guarded by m_mutex
    quint64 m_nextQuestion = 0;                     // guarded by m_mutex
    // Held by this object alone; late answers hold it weakly.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};
