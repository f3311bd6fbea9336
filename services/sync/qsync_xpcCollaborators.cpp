// The service's collaborators: the bus calls and engine reports they take,
// and what they reach of the service.
#include "services/sync/qsync_xpc.h"

#include "services/sync/QSyncConfig.h"
#include "services/sync/RemoteSnapshotCache.h"

#include "core/server/QSSServer.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/snapshot/FileAttributeKeys.h"
#include "core/sync/QVSyncOperation.h"

namespace {

// The upload of one file (not of a folder or a link), whose entry in the change list is a file's.
bool isFileUpload(const QVSyncOperation& operation)
{
    // Source info without a file type gives an empty string here, so such an upload counts as no
    // file and gets no echo note.
    return operation.type() == QVSyncOperation::kTypeSync && operation.direction() == QVSyncOperation::kDirectionUpload
        && operation.sourceFileInfo().value(NSFileType).toString() == NSFileTypeRegular;
}

} // namespace

void qsync_xpc::linkForSharingFile(const QString& path, bool isDirectory, Reply<QString> reply)
{
    m_sharing.linkForSharingFile(path, isDirectory, std::move(reply));
}

void qsync_xpc::sendSharingFileByEmail(const QString& path, bool isDirectory, const QStringList& emails,
                                       Reply<bool> reply)
{
    m_sharing.sendSharingFileByEmail(path, isDirectory, emails, std::move(reply));
}

void qsync_xpc::copyLocalFile(const QString& path, const QString& remoteDestination)
{
    m_moveIn.copyLocalFile(path, remoteDestination);
}

void qsync_xpc::moveLocalFile(const QString& path, const QString& remoteDestination)
{
    m_moveIn.moveLocalFile(path, remoteDestination);
}

void qsync_xpc::syncClientSubmittedOperations(QVSyncClient*, quint64 count, qint32 direction, qint32 type)
{
    m_bookkeeping.submittedOperations(count, direction, type);
}

void qsync_xpc::syncClientDidStartOperation(QVSyncClient*, QVSyncOperation* operation)
{
    if (!operation)
        return;
    // The bookkeeping hears of the start before the echo and race notes are made.
    m_bookkeeping.startedOperation(*operation);
    // Noted before the first byte goes out: the server's entry cannot come before the note.
    if (isFileUpload(*operation)) {
        const QVariantMap source = operation->sourceFileInfo();
        // The note is filed under the additional path, the same key the completion passes to
        // unsent(). The time is cut to whole seconds, so a file changed at 10:00:00.900 is noted
        // as 10:00:00.
        m_uploadEchoes.sending(operation->additionalPath(),
                               {source.value(NSFileSize).toLongLong(),
                                source.value(NSFileModificationDate).toDateTime().toSecsSinceEpoch()});
    }
    // Only renames sent to the server are announced, with the old and the new path, while their
    // outcome is still open. The completion report then either confirms the same pair through
    // renamedHere() or hands the failed rename to recover().
    if (operation->type() == QVSyncOperation::kTypeRename && operation->direction() == QVSyncOperation::kDirectionUpload)
        m_raceRecovery.renamingHere(operation->path(), operation->additionalPath());
}

void qsync_xpc::syncClientDidCompleteOperation(QVSyncClient*, QVSyncOperation* operation)
{
    if (!operation)
        return;
    // Runs for each ended operation, whether it succeeded, failed or was cancelled, and before
    // recovery or retry can schedule anything that follows from it.
    m_bookkeeping.completedOperation(*operation);
    // Both conditions are needed: a cancelled operation takes the failure path below even when it
    // reports success.
    const bool succeeded = operation->successful() && !operation->isCancelled();
    // Only a version the server named shows that the file went up (nothing
    // goes when the server held it already).
    if (isFileUpload(*operation) && !(succeeded && operation->userInfo().contains(kQSSVersionPathKey)))
        m_uploadEchoes.unsent(operation->additionalPath());
    if (succeeded) {
        // A rename kept both takes its new name here first: what follows it looks there.
        m_conflicts.operationCompleted(*operation);
        if (operation->type() == QVSyncOperation::kTypeRename)
            m_raceRecovery.renamedHere(operation->path(), operation->additionalPath());
        else if (operation->type() == QVSyncOperation::kTypeDelete)
            m_raceRecovery.deletedHere(operation->path(), operation->options());
        // Told last on the success path, after the conflict and race records have taken in the
        // result.
        m_retry.operationSucceeded(*operation);
    } else if (!m_raceRecovery.recover(*operation)) {
        // Reached only when recover() returned false. A failure the race recovery took on is kept
        // from the retry, which could otherwise repeat the work beside its replacement. The second
        // argument tells network failures from the others.
        m_retry.operationFailed(*operation, FailedWorkRetry::isNetworkFailure(*operation));
    }
}

qint32 qsync_xpc::syncClientShouldHandleConflictWithOperation(QVSyncClient*, QVSyncOperation* operation)
{
    // The resolution code is the return value, so the decision must be in hand before this
    // returns. A report without an operation is answered with cancel.
    return operation ? m_conflicts.resolveConflictForOperation(*operation) : SyncConflictResolver::kCancel;
}

void qsync_xpc::syncClientDidSolvedConflictOnOperation(QVSyncClient*, QVSyncOperation* operation)
{
    if (operation)
        m_conflicts.conflictSolved(*operation);
}

SyncMoveIn::Hooks qsync_xpc::moveInHooks()
{
    // The hooks are filled in by position: pause, resume, then the look at the uploading folder.
    // The first two have the same shape, so swapping them would still compile. Watching resumes
    // only after kFSEventResumeDelay and starts with the events of that moment, so files moved in
    // meanwhile reach the engine through the third hook.
    return {[this] { pauseUploadingFSEvent(); }, [this] { resumeUploadingFSEvent(); },
            [this] { handleLocalChange(m_uploadingDir, false); }};
}

SyncConflicts::Dependencies qsync_xpc::conflictDependencies()
{
    SyncConflicts::Dependencies made;
    // Read again for each conflict, so a changed setting counts from the next one on. An unset
    // mode becomes an empty string.
    made.configuredMode = [this] { return m_config.settings().conflictResolutionMode.value_or(QString()); };
    made.askConflict = m_dependencies.askConflict;
    made.clock = m_dependencies.clock;
    // The date is invalid when there is no engine or the item has no modification date, so the
    // receiver must check it before comparing.
    made.cloudModified = [this](const QString& remotePath) {
        const auto current = engine();
        return current ? current->attributesOfItemAtPath(remotePath).value(NSFileModificationDate).toDateTime()
                       : QDateTime();
    };
    made.localPathOfRemoteSyncPath = [this](const QString& remotePath) { return localPathOfRemoteSyncPath(remotePath); };
    made.schedule = [this](const std::shared_ptr<QVSyncOperation>& operation) { schedule(operation); };
    made.onMainQueue = [this](std::function<void()> block) {
        // Even with no delay the block goes through onMainQueueAfter(), for its check that the
        // service still exists.
        onMainQueueAfter(std::chrono::milliseconds(0), std::move(block));
    };
    // A function rather than a pointer, because the start sequence sets the engine later than the
    // collaborators are made.
    made.engine = [this] { return engine(); };
    return made;
}

OperationBookkeeping::Dependencies qsync_xpc::bookkeepingDependencies()
{
    OperationBookkeeping::Dependencies made;
    made.engine = [this] { return engine(); };
    made.withRemoteSnapshot = [this](const std::function<void(OperationBookkeeping::SnapshotRows&)>& block) {
        withRemoteSnapshot(block);
    };
    made.localPathOfRemoteSyncPath = [this](const QString& remotePath) { return localPathOfRemoteSyncPath(remotePath); };
    made.schedule = [this](const std::shared_ptr<QVSyncOperation>& operation) { schedule(operation); };
    made.post = [this](const QString& name, const QVariantMap& userInfo) { post(name, userInfo); };
    made.transferred = [this](const QString& localPath) {
        // The engine reports from its own threads while bus calls read this list on the main
        // thread. Only an exact match is removed: a transferred "/Sync/Docs/a.txt" leaves the
        // entry "/Sync/Docs", and pendingOperationOnPath() goes on answering true below that
        // folder.
        QMutexLocker lock(&m_mutex);
        m_localPathToFix.removeAll(localPath);
    };
    made.fetched = [this](const QString& remotePath) { fetchEnded(remotePath); };
    made.cacheFolder = m_cacheDir;
    // The pointer stays valid because m_moveIn is declared before m_bookkeeping, so it is built
    // earlier and destroyed later.
    made.moveIn = &m_moveIn;
    return made;
}

RaceRecovery::Dependencies qsync_xpc::raceRecoveryDependencies()
{
    RaceRecovery::Dependencies made;
    made.localPathOf = [this](const QString& remotePath) { return localPathOfRemoteSyncPath(remotePath); };
    made.isKnownRemotely = [this](const QString& remotePath) {
        const auto current = engine();
        bool known = false;
        // Writes to a local variable by reference, which relies on readRemoteSnapshot() calling it
        // before returning. Without an engine or a snapshot the answer is false, the same as for a
        // path the server lacks.
        const auto find = [&](const DirSnapshot* snapshot) { known = snapshot && snapshot->nodeAtFullpath(remotePath); };
        if (current)
            current->readRemoteSnapshot(find);
        return known;
    };
    made.schedule = [this](const std::shared_ptr<QVSyncOperation>& operation) { schedule(operation); };
    made.editedHere = [this](const QString& localPath) { return !isAsLastTransferred(localPath); };
    made.changedOnServer = [this](const QString& localPath, const QString& remotePath) {
        return isChangedOnServer(localPath, remotePath);
    };
    made.movedHere = [this](const QString& from, const QString& to) {
        // The engine's record of the last transfer follows the file to its new path, where the
        // editedHere check will look for it.
        if (const auto current = engine())
            current->updatePathOfFileInMTimeTable(from, to);
    };
    made.scheduleInsteadOf = [this](const std::shared_ptr<QVSyncOperation>& operation, const QVSyncOperation& failed) {
        if (const auto current = engine())
            current->scheduleInsteadOf(operation, failed);
    };
    return made;
}

// The engine's snapshot is taken first, as the engine itself does when it
// hands a change to the cache: rows written here are those of the snapshot
// at that moment, never older than the change list's.
void qsync_xpc::withRemoteSnapshot(const std::function<void(OperationBookkeeping::SnapshotRows&)>& block)
{
    // The order is snapshot first, queue second. A block on the queue that asked for the snapshot
    // could deadlock with a thread holding the snapshot and waiting for the queue.
    const auto onCache = [&](const DirSnapshot* snapshot) {
        m_snapshotQueue.sync([&] {
            // The cache pointer and the current flag belong to the snapshot queue, so a block must
            // not keep the rows after it returns.
            OperationBookkeeping::SnapshotRows rows{snapshot, m_cache.get(), m_cacheIsCurrent};
            block(rows);
            scheduleHeldRowsWrite();
        });
    };
    // Without an engine the block still runs, with a null snapshot, so each block has to allow for
    // that.
    if (const auto current = engine())
        current->readRemoteSnapshot(onCache);
    else
        onCache(nullptr);
}

void qsync_xpc::scheduleHeldRowsWrite()
{
    if (m_heldRowsWriteScheduled || !m_cache->hasHeldRows())
        return;
    // One timer serves all rows held meanwhile: with the first at 0 ms and another at 300 ms, both
    // are written at 500 ms. A row at 600 ms starts a new timer.
    m_heldRowsWriteScheduled = true;
    // The queue is destroyed before the cache and drops this block then; the cache writes what it holds.
    m_snapshotQueue.asyncAfter(kSnapshotRowsDelay, [this] {
        // Without this reset no later row would get a timer.
        m_heldRowsWriteScheduled = false;
        m_cache->flushHeldRows();
    });
}

void qsync_xpc::writeHeldSnapshotRows()
{
    // Waits until the rows are written. A timer already running is left alone and serves whatever
    // is held by the time it fires.
    m_snapshotQueue.sync([this] { m_cache->flushHeldRows(); });
}
