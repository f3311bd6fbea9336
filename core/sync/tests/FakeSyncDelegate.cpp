/*
 * Answers what a sync operation asks of its delegate from plain fields that a test sets, and
 * writes down what the operations report. schedule() ties an operation to this object and a server
 * and then queues it. Reports may come from several threads, so one mutex guards the recorded
 * lists; it is not recursive and is never held while a test's hook runs. A test waits with
 * waitUntilIdle() or waitUntilReleased() before it judges the record.
 */
#include "FakeSyncDelegate.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <thread>

FakeSyncDelegate::FakeSyncDelegate(bool backup) : backupMode(backup)
{
    remoteSnapshot.setRoot(DSNodeCreate("/", 0, 0, 0, DSNodeTypeDirectory));
}

// Scheduled operations point back at this object, so the members stay in place for up to 20
// seconds while work drains.
FakeSyncDelegate::~FakeSyncDelegate()
{
    waitUntilIdle();
}

void FakeSyncDelegate::record(const QString& callback, const QString& path)
{
    const std::lock_guard guard(mutex);
    events << callback + QLatin1Char(' ') + path;
}

QStringList FakeSyncDelegate::eventsNamed(const QString& callback) const
{
    const std::lock_guard guard(mutex);
    QStringList found;
    for (const QString& event : events) {
        // The added space keeps a name from matching a longer one; for "completed /a/x", asking
        // for "completed" takes mid(10), which is "/a/x".
        if (event.startsWith(callback + QLatin1Char(' ')))
            found << event.mid(callback.size() + 1);
    }
    return found;
}

bool FakeSyncDelegate::waitUntilIdle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        if (queue.operationCount() == 0 && forward.operations().empty() && backward.operations().empty() &&
            deletes.operations().empty() && checks.operations().empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The reference parameter adds no count, so 1 means the caller alone; a caller with a second copy
// would wait out the limit.
bool FakeSyncDelegate::waitUntilReleased(const QVSyncOperation::Ptr& operation, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (operation.use_count() > 1) {
        if (timer.elapsed() > milliseconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void FakeSyncDelegate::schedule(const QVSyncOperation::Ptr& operation, const std::shared_ptr<QSSServer>& server)
{
    operation->setDelegate(this);
    operation->setServer(server);
    queue.addOperation(operation);
}

bool FakeSyncDelegate::endOperations(std::chrono::milliseconds limit)
{
    letOperationsGo();
    queue.cancelAllOperations();
    for (LIFOOperationQueue* work : {&checks, &forward, &backward, &deletes})
        work->cancelAllOperations();
    return waitUntilOperationsAreOut(limit);
}

void FakeSyncDelegate::didStartOperation(QVSyncOperation* operation)
{
    record("didStart", operation->path());
}

void FakeSyncDelegate::aboutToStartOperation(QVSyncOperation* operation)
{
    record("aboutToStart", operation->path());
}

qint32 FakeSyncDelegate::operationShouldHandleConflict(QVSyncOperation* operation)
{
    record("conflict", operation->path());
    return conflictAnswer;
}

void FakeSyncDelegate::didCompleteOperation(QVSyncOperation* operation)
{
    record(operation->successful() ? "completed" : "failed", operation->path());
}

void FakeSyncDelegate::submittedOperation(QVSyncOperation* operation)
{
    record("submitted", operation->path());
}

void FakeSyncDelegate::didSolvedConflictOnOperation(QVSyncOperation* operation)
{
    record("solved", operation->path());
}

void FakeSyncDelegate::operationTransferDidProgressAt(QVSyncOperation* operation, double percent, double, double)
{
    {
        // The inner block frees the mutex before the hook runs, so the hook may call
        // eventsNamed(), which locks it again.
        const std::lock_guard guard(mutex);
        progress << percent;
    }
    if (onProgress)
        onProgress(operation);
}

QString FakeSyncDelegate::operationForBackupOrSync()
{
    return backupMode ? kQVModeBackup : kQVModeSync;
}

void FakeSyncDelegate::submittedOperations(quint64 count, qint32 direction, qint32 type)
{
    // Runs before the lock is taken: a test waits in this hook for an event that another thread
    // must record() under the same mutex.
    if (onSubmitted)
        onSubmitted();
    const std::lock_guard guard(mutex);
    submitted << std::make_tuple(count, direction, type);
}

// The number goes before the last suffix only: "/a/b.tar.gz" with 2 gives "/a/b.tar 2.gz", and
// "/a/b" gives "/a/b 2".
QString FakeSyncDelegate::alternativeFilename(const QString& path, qint32 iteration)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    const QString stem = suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
    return suffix.isEmpty() ? QStringLiteral("%1 %2").arg(stem).arg(iteration)
                            : QStringLiteral("%1 %2.%3").arg(stem).arg(iteration).arg(suffix);
}

void FakeSyncDelegate::performBlockWithRemoteSnapshot(const SnapshotBlock& block)
{
    // Held for the whole block; being recursive, it lets a block ask for the snapshot again on its
    // own thread.
    const std::lock_guard guard(m_remoteLock);
    block(&remoteSnapshot);
}

void FakeSyncDelegate::performBlockWithLocalSnapshot(const QString& path, const SnapshotBlock& block)
{
    if (onLocalSnapshot)
        onLocalSnapshot(path);
    DirSnapshot fresh(path);
    block(&fresh);
}

void FakeSyncDelegate::performBlockWithFullLocalSnapshot(const QString& path, const SnapshotBlock& block)
{
    record("fullLocalSnapshot", path);
    // With no root known, the parent folder is scanned: "/a/b/c" scans "/a/b".
    DirSnapshot fresh(root.isEmpty() ? QFileInfo(path).path() : root);
    block(&fresh);
}

void FakeSyncDelegate::scheduleSync(const QVSyncOperation::Ptr& operation)
{
    const std::lock_guard guard(mutex);
    // Kept for the test and not queued; the copy held here also keeps waitUntilReleased() from
    // succeeding for this operation.
    rescheduled.push_back(operation);
}

QList<QPair<QString, QString>> FakeSyncDelegate::takeRenamedPaths()
{
    const std::lock_guard guard(mutex);
    // Takes and empties under one lock, so a rename is handed out once.
    return std::exchange(renames, {});
}

void FakeSyncDelegate::setQbackupStatus(const QString& status)
{
    const std::lock_guard guard(mutex);
    currentStatuses << status;
}

QVariantMap FakeSyncDelegate::getBackupInfo(const QString& status)
{
    const std::lock_guard guard(mutex);
    return statusInfo.value(status);
}

void FakeSyncDelegate::replaceBackupInfo(const QVariantMap& info, const QString& status)
{
    const std::lock_guard guard(mutex);
    statusInfo.insert(status, info);
}
