#pragma once

#include "core/sync/QVPlaceHoldingOperation.h"
#include "core/sync/QVSyncOperation.h"
#include "platform/fsevents/OwnWriteMarks.h"

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

class LIFOOperationQueue;

// One kind of work of a sync operation (an upload, a download, a delete ...),
// over this small base: the operation it works for, and the steps every kind
// shares (queueing the work, confining local writes to the operation's root,
// marking the engine's own writes).
//
// A job belongs to its operation and is made on first use by job<Kind>(); it
// holds only the state of its own kind of work, everything else stays on the
// operation. Threads: as the operation's (work queues, network threads).
class QVSyncJob {
public:
    explicit QVSyncJob(QVSyncOperation& operation);
    virtual ~QVSyncJob();
    QVSyncJob(const QVSyncJob&) = delete;
    QVSyncJob& operator=(const QVSyncJob&) = delete;

    // The operation's job of the kind, made on first use; it lives as long as the operation.
    template <class Kind>
    static Kind& of(QVSyncOperation& operation)
    {
        return static_cast<Kind&>(
            operation.jobOfKind(typeid(Kind), [&operation] { return std::make_unique<Kind>(operation); }));
    }

protected:
    using Ptr = QVSyncOperation::Ptr;
    // The operation's codes, as the work reads them.
    static constexpr qint32 kTypeSync = QVSyncOperation::kTypeSync;
    static constexpr qint32 kTypeRename = QVSyncOperation::kTypeRename;
    static constexpr qint32 kTypeDelete = QVSyncOperation::kTypeDelete;
    static constexpr qint32 kTypeFileDownload = QVSyncOperation::kTypeFileDownload;
    static constexpr qint32 kDirectionUpload = QVSyncOperation::kDirectionUpload;
    static constexpr qint32 kDirectionDownload = QVSyncOperation::kDirectionDownload;
    static constexpr qint32 kConflictModeNewerWins = QVSyncOperation::kConflictModeNewerWins;
    static constexpr qint32 kConflictModeKeepBoth = QVSyncOperation::kConflictModeKeepBoth;

    template <class Kind>
    Kind& job() const
    {
        return of<Kind>(m_op);
    }

    // Puts the work on the engine's queue of that kind (queueForUpload ...).
    // When it runs, a cancelled operation ends unsuccessful instead;
    // otherwise the delegate hears of the start first (unless the work only
    // prepares a transfer that is queued after it). Without an engine (one
    // that let its operations go) the operation ends unsuccessful at once.
    enum class Start { Reported, NotYet };
    using WorkQueue = LIFOOperationQueue* (QVOperationScheduling::*)();
    void enqueue(WorkQueue queue, std::function<void()> work, Start start = Start::Reported);
    // As enqueue(), Start::NotYet, for work that hands the operation on to a
    // second queue: the operation keeps its place in the first until the
    // hold given to the work is released (QVPlaceHoldingOperation).
    using HoldingWork = std::function<void(const std::shared_ptr<QVPlaceHoldingOperation::Hold>& hold)>;
    void enqueueHoldingPlace(WorkQueue queue, HoldingWork work);
    // Runs the work as a queued block does, for work that already holds the
    // place in its queue that it would wait for.
    static void runAsQueued(const Ptr& operation, const std::function<void()>& work, Start start);
    // The engine hears that the operation's work starts.
    static void reportStart(QVSyncOperation& operation);
    // Ends an operation whose direction this kind of work does not serve.
    void endUnserved(const char* procedure);
    QVariantMap folderAttributes() const;
    // Keeps the events of the engine's own change of the item (and of
    // everything in it) from coming back as the user's while the guard lives
    // and while the item stays as the engine left it.
    [[nodiscard]] platform::OwnWriteMarks::Guard markOwnWrite(const QString& localPath);
    // The sync or restore root below which this operation writes locally.
    QString localRoot() const;
    // False (and the operation failed) when the write would leave the root.
    bool confineLocalWrite(const QString& localPath);
    // After the server refused an item of `fileType` (an NSFileType) at the
    // remote path for a conflict: in a backup, moves aside what of another
    // kind stands in its way. True when the item may be sent again.
    bool clearWayAfterConflict(const QString& remotePath, const QString& fileType);

    QVSyncOperation& m_op;

private:
    // The engine's queue of that kind; none (and the operation ended) without an engine.
    LIFOOperationQueue* workQueue(WorkQueue queue);
    void endIfNeverRun(platform::Operation& queued, const std::shared_ptr<std::atomic_bool>& ran);
};
