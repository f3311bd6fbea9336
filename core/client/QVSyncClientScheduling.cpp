// Scheduling, suspension and the status information written for operations.
#include "core/client/QVSyncClient.h"

#include "core/snapshot/FileAttributeKeys.h"
#include "core/sync/QVLocalFiles.h"
#include "core/sync/QVOperationStatus.h"
#include "core/util/StringAdditions.h"
#include "platform/paths/PathContainment.h"
#include "platform/log/Log.h"

#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <unordered_set>

namespace {

const QString kPathsKey = QStringLiteral("paths");
const QString kProgressKey = QStringLiteral("progress");
const QString kRemainTimeKey = QStringLiteral("remain_time");
const QString kChunkTimeKey = QStringLiteral("chunk_time");
const QString kBackupPathKey = QStringLiteral("backup_path");
const QString kUploadedKey = QStringLiteral("uploaded");
const QString kDownloadedKey = QStringLiteral("downloaded");
const QString kFailedKey = QStringLiteral("failed");

bool mayOnlyReplace(const QVSyncOperation& operation)
{
    return operation.options().value(kQVOperationOptionReplaceOnly).toBool();
}

// A download that may only replace a file still here does not cover a whole
// one: once the file is gone (set aside by a keep-both) only the whole one
// brings the server's file.
bool isTwin(const QVSyncOperation& pending, const QVSyncOperation& operation)
{
    return !pending.isExecuting() && pending.type() == operation.type()
        && pending.direction() == operation.direction() && isEqualToPath(pending.path(), operation.path())
        && QVSyncClient::pathsIsEqualOrEqualNil(pending.additionalPath(), operation.additionalPath())
        && (!mayOnlyReplace(pending) || mayOnlyReplace(operation));
}

// The path and its ancestors, the root "/" excluded.
QStringList levelsOf(const QString& path)
{
    QStringList levels;
    for (QString level = standardizedPath(path); !level.isEmpty() && level != QLatin1String("/");) {
        levels.append(level);
        const QString parent = QFileInfo(level).path();
        if (parent == level)
            break;
        level = parent;
    }
    return levels;
}

bool dependsOnAtLevel(const QVSyncOperation& operation, const QVSyncOperation& pending, const QString& level)
{
    if (isEqualToPath(pending.path(), level))
        return true;
    if (!pending.additionalPath().isEmpty() && isEqualToPath(pending.additionalPath(), level))
        return true;
    // Work of another kind on a folder that holds this level (whole components).
    return pending.type() != operation.type() && pending.direction() != operation.direction()
        && ((!pending.path().isEmpty() && isChildOfPath(level, pending.path()))
            || (!pending.additionalPath().isEmpty() && isChildOfPath(level, pending.additionalPath())));
}

bool dependsOn(const QVSyncOperation& operation, const QVSyncOperation& other)
{
    const std::vector<platform::Operation::Ptr> dependencies = operation.dependencies();
    return std::any_of(dependencies.begin(), dependencies.end(),
                       [&](const platform::Operation::Ptr& dependency) { return dependency.get() == &other; });
}

bool isFolderInfo(const QVariantMap& info)
{
    return QVLocalFiles::isDirectory(info);
}

qint64 sourceSize(const QVSyncOperation& operation)
{
    return operation.sourceFileInfo().value(NSFileSize).toLongLong();
}

void increment(QVariantMap& info, const QString& key)
{
    info.insert(key, info.value(key).toLongLong() + 1);
}

bool isStrictlyBelow(const QString& path, const QString& folder)
{
    return platform::paths::isStrictlyBelow(standardizedPath(path), standardizedPath(folder));
}

// A rename of an item out of a folder or into it, and a delete of an item in
// it, name the folder's place: a rename or delete of the folder queued after
// them must not go first. The item's rename would find nothing there (the
// item went along to the new name while it was moved away here), and the
// cached tree, which follows each operation as it ends, would take the
// deleted item along to the folder's new name.
bool isChangeWithin(const QVSyncOperation& pending, const QVSyncOperation& operation)
{
    const bool folderMove =
        operation.type() == QVSyncOperation::kTypeRename || operation.type() == QVSyncOperation::kTypeDelete;
    if (!folderMove || operation.path().isEmpty())
        return false;
    if (pending.type() == QVSyncOperation::kTypeDelete)
        return isStrictlyBelow(pending.path(), operation.path());
    return pending.type() == QVSyncOperation::kTypeRename
        && (isStrictlyBelow(pending.path(), operation.path()) || isStrictlyBelow(pending.additionalPath(), operation.path()));
}

} // namespace

void QVSyncClient::scheduleSync(const OperationPtr& operation)
{
    if (!operation) {
        performBlockWithRemoteSnapshot([](DirSnapshot*) {});
        return;
    }
    queueByPathLevels(operation, nullptr);
}

void QVSyncClient::scheduleInsteadOf(const OperationPtr& operation, const QVSyncOperation& failed)
{
    if (operation)
        queueByPathLevels(operation, &failed);
}

void QVSyncClient::queueByPathLevels(const OperationPtr& operation, const QVSyncOperation* failed)
{
    {
        const platform::RecursiveLock::Guard guard(m_lock);
        const std::vector<OperationPtr> pending = m_operationQueue->syncOperations();
        const bool byPathLevels = !m_backupMode || operation->direction() == QVSyncOperation::kDirectionUpload;
        const std::vector<OperationPtr> predecessors =
            byPathLevels ? pathLevelPredecessors(*operation, pending) : std::vector<OperationPtr>();
        if (hasCoveringTwin(*operation, pending, predecessors))
            return;
        operation->setDelegate(this);
        operation->setServer(m_server);
        if (byPathLevels)
            addPathLevelDependencies(operation, predecessors);
        else
            addBackupDownloadDependencies(*operation, pending);
        if (failed)
            handOverWaiters(operation, *failed, pending);
        m_operationQueue->addOperation(operation);
    }
    if (m_backupMode)
        announceSubmission(operation, true);
}

// The waiters that the operation itself waits for, however far down, keep
// their turn before it: taking it on as well would close a circle.
void QVSyncClient::handOverWaiters(const OperationPtr& operation, const QVSyncOperation& failed,
                                   const std::vector<OperationPtr>& pending)
{
    std::unordered_set<const platform::Operation*> waitedFor;
    std::vector<platform::Operation::Ptr> toVisit = operation->dependencies();
    while (!toVisit.empty()) {
        const platform::Operation::Ptr next = toVisit.back();
        toVisit.pop_back();
        if (!next || !waitedFor.insert(next.get()).second)
            continue;
        for (const platform::Operation::Ptr& dependency : next->dependencies())
            toVisit.push_back(dependency);
    }
    for (const OperationPtr& other : pending) {
        if (other != operation && !other->isExecuting() && !other->isFinished() && dependsOn(*other, failed)
            && !waitedFor.contains(other.get()))
            other->addDependency(operation);
    }
}

void QVSyncClient::scheduleSyncNoDependencyCheck(const OperationPtr& operation)
{
    if (!operation)
        return;
    {
        const platform::RecursiveLock::Guard guard(m_lock);
        operation->setDelegate(this);
        operation->setServer(m_server);
        m_operationQueue->addOperation(operation);
    }
    announceSubmission(operation, false);
}

void QVSyncClient::scheduleInPlaceOf(const OperationPtr& copy, const QVSyncOperation& failed,
                                     const platform::Operation::Ptr& gate)
{
    if (!copy)
        return;
    const platform::RecursiveLock::Guard guard(m_lock);
    const std::vector<OperationPtr> pending = m_operationQueue->syncOperations();
    const bool queued = std::find(pending.begin(), pending.end(), copy) != pending.end();
    if (!queued && gate)
        copy->addDependency(gate);
    // Only what waited for the failed operation.
    handOverWaiters(copy, failed, pending);
    if (queued)
        return;
    copy->setDelegate(this);
    copy->setServer(m_server);
    m_operationQueue->addOperation(copy);
}

QString QVSyncClient::remotePathBeforeQueuedRenames(const QString& remotePath)
{
    std::vector<OperationPtr> pending;
    {
        const platform::RecursiveLock::Guard guard(m_lock);
        pending = m_operationQueue->syncOperations();
    }
    // Newest first: each rename is undone before the one it followed.
    QString path = remotePath;
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
        const QVSyncOperation& rename = **it;
        if (rename.type() != QVSyncOperation::kTypeRename || rename.isFinished() || rename.path().isEmpty()
            || rename.additionalPath().isEmpty() || !isChildOfPath(path, rename.additionalPath()))
            continue;
        path = standardizedPath(rename.path()) + standardizedPath(path).mid(standardizedPath(rename.additionalPath()).size());
    }
    return path;
}

// A backup download must not read a remote item while its upload still runs.
void QVSyncClient::addBackupDownloadDependencies(QVSyncOperation& operation, const std::vector<OperationPtr>& pending)
{
    if (operation.type() != QVSyncOperation::kTypeSync)
        return;
    for (const OperationPtr& other : pending) {
        if (other->type() == QVSyncOperation::kTypeSync && other->direction() == QVSyncOperation::kDirectionUpload
            && isChildOfPath(operation.additionalPath(), other->path())) {
            operation.addDependency(other);
            QV_LOG("Scheduled download of %s\n with dependency for upload of path %s",
                   qPrintable(operation.additionalPath()), qPrintable(other->path()));
        }
    }
}

// What the operation waits for: the work queued at its paths and at their
// folders (see dependsOnAtLevel), then the renames and deletes within a
// folder it moves or deletes (see isChangeWithin), in queue order, each once.
std::vector<QVSyncClient::OperationPtr> QVSyncClient::pathLevelPredecessors(const QVSyncOperation& operation,
                                                                            const std::vector<OperationPtr>& pending)
{
    QStringList levels = levelsOf(operation.path());
    if (!operation.additionalPath().isEmpty())
        levels += levelsOf(operation.additionalPath());
    std::vector<OperationPtr> predecessors;
    for (const QString& level : levels) {
        for (const OperationPtr& other : pending) {
            if (other.get() == &operation || dependsOn(operation, *other)
                || std::find(predecessors.begin(), predecessors.end(), other) != predecessors.end())
                continue;
            if (dependsOnAtLevel(operation, *other, level))
                predecessors.push_back(other);
        }
    }
    for (const OperationPtr& other : pending) {
        if (other.get() != &operation && !dependsOn(operation, *other) && isChangeWithin(*other, operation)
            && std::find(predecessors.begin(), predecessors.end(), other) == predecessors.end())
            predecessors.push_back(other);
    }
    return predecessors;
}

// A waiting twin does the work for the operation only when nothing it would
// wait for comes after the twin: a file edited during an outage (its upload
// waiting to go again), then deleted and made anew, must reach the server
// after the delete, not with the upload that goes before it.
bool QVSyncClient::hasCoveringTwin(const QVSyncOperation& operation, const std::vector<OperationPtr>& pending,
                                   const std::vector<OperationPtr>& predecessors)
{
    return std::any_of(pending.begin(), pending.end(), [&](const OperationPtr& twin) {
        if (!twin || !isTwin(*twin, operation))
            return false;
        return std::all_of(predecessors.begin(), predecessors.end(), [&](const OperationPtr& predecessor) {
            return predecessor == twin || dependsOn(*twin, *predecessor);
        });
    });
}

void QVSyncClient::addPathLevelDependencies(const OperationPtr& operation, const std::vector<OperationPtr>& predecessors)
{
    for (const OperationPtr& other : predecessors) {
        operation->addDependency(other);
        QV_LOG("Scheduled operation:\n type %d\ndirection %d\npath %s\n WITH DEPENDENCY OF OPERATION ON PATH %s",
               operation->type(), operation->direction(), qPrintable(operation->path()), qPrintable(other->path()));
    }
}

// The service hears of new work off the caller's thread; in backup mode only
// of files, when asked.
void QVSyncClient::announceSubmission(const OperationPtr& operation, bool onlyForFiles)
{
    dispatch(m_noticesQueue, [this, operation, onlyForFiles] {
        if (onlyForFiles && QVLocalFiles::isDirectory(QVLocalFiles::attributesOfItemAtPath(operation->path())))
            return;
        if (const QVDelegateSlot::Use delegate = m_delegate.use())
            delegate->syncClientSubmittedOperation(this, operation.get());
    });
}

void QVSyncClient::suspend() { m_transferGate->suspend(); }
void QVSyncClient::resume() { m_transferGate->resume(); }
bool QVSyncClient::isSuspended() const { return m_transferGate->isSuspended(); }

bool QVSyncClient::waitWhileTransfersHeld(QVSyncOperation* operation)
{
    return m_transferGate->waitWhileHeld(*operation);
}

// ---- Operation callbacks ---------------------------------------------------------------------

void QVSyncClient::aboutToStartOperation(QVSyncOperation* operation)
{
    const bool isUpload = operation->type() == QVSyncOperation::kTypeSync
        && operation->direction() == QVSyncOperation::kDirectionUpload;
    const QString remotePath = isUpload ? operation->additionalPath() : operation->path();
    if (isRemotePathExcluded(remotePath, nullptr)) {
        operation->cancel();
        operation->setSuccessful(false);
    }
}

// Writes the operation's entry under "paths" of the transfer status.
void QVSyncClient::writeTransferEntry(QVSyncOperation& operation, double percent, double remain, double chunkTime,
                                      bool makeCurrent)
{
    const bool upload = operation.direction() == QVSyncOperation::kDirectionUpload;
    if (!m_backupMode && !upload)
        operation.checkSourceFile();
    QVariantMap entry{{kProgressKey, percent}, {NSFileSize, sourceSize(operation)}};
    if (m_backupMode && upload) {
        entry.insert(kRemainTimeKey, remain);
        entry.insert(kChunkTimeKey, chunkTime);
        entry.insert(kBackupPathKey, base_path_for_operation(operation.additionalPath()));
    }
    QVOperationStatus status(*this, isBackupMode());
    const auto kind = upload ? QVOperationStatus::Kind::Uploading : QVOperationStatus::Kind::Downloading;
    status.update(kind, [&](QVariantMap& info) {
        QVariantMap paths = info.value(kPathsKey).toMap();
        paths.insert(operation.path(), entry);
        info.insert(kPathsKey, paths);
    }, makeCurrent);
}

void QVSyncClient::didStartOperation(QVSyncOperation* operation)
{
    if (operation->type() == QVSyncOperation::kTypeSync && !isFolderInfo(operation->sourceFileInfo())
        && operation->childOperations().empty())
        writeTransferEntry(*operation, 0.0, 0.0, 0.0, true);
    if (const QVDelegateSlot::Use delegate = m_delegate.use()) {
        try {
            delegate->syncClientDidStartOperation(this, operation);
        } catch (const std::exception& exception) {
            QV_LOG("%s", exception.what());
        }
    }
}

void QVSyncClient::operationTransferDidProgressAt(QVSyncOperation* operation, double percent, double remain,
                                                  double chunkTime)
{
    const bool backupDownload = m_backupMode && operation->direction() == QVSyncOperation::kDirectionDownload;
    if (operation->type() == QVSyncOperation::kTypeSync && !backupDownload)
        writeTransferEntry(*operation, percent, remain, chunkTime, false);
    if (const QVDelegateSlot::Use delegate = m_delegate.use())
        delegate->syncClientOperationTransferDidProgressAt(this, operation, percent);
}

void QVSyncClient::didCompleteOperation(QVSyncOperation* operation)
{
    const bool failed = !operation->successful() && !operation->isCancelled();
    if (failed) {
        // Not backed up either way; a file set aside had its refusal logged once already.
        m_failedOperations.fetch_add(1);
        if (!operation->isSetAside())
            QV_LOG("The operation on %s failed; it is tried again later", qPrintable(operation->path()));
    }
    if (operation->type() == QVSyncOperation::kTypeSync) {
        const platform::RecursiveLock::Guard guard(m_lock);
        const bool folder = isFolderInfo(operation->sourceFileInfo());
        const bool hasChildren = !operation->childOperations().empty();
        const bool changesStatus = m_backupMode ? !hasChildren : !folder && !hasChildren;
        if (changesStatus) {
            const bool upload = operation->direction() == QVSyncOperation::kDirectionUpload;
            QVOperationStatus status(*this, isBackupMode());
            const auto kind = upload ? QVOperationStatus::Kind::Uploading : QVOperationStatus::Kind::Downloading;
            status.update(kind, [&](QVariantMap& info) {
                QVariantMap paths = info.value(kPathsKey).toMap();
                paths.remove(operation->path());
                info.insert(kPathsKey, paths);
                if (failed)
                    increment(info, kFailedKey);
                else if (!folder && operation->successful())
                    increment(info, upload ? kUploadedKey : kDownloadedKey);
            }, true);
        }
    }
    if (const QVDelegateSlot::Use delegate = m_delegate.use()) {
        try {
            delegate->syncClientDidCompleteOperation(this, operation);
        } catch (const std::exception& exception) {
            QV_LOG("%s", exception.what());
        }
    }
}

qint32 QVSyncClient::operationShouldHandleConflict(QVSyncOperation* operation)
{
    const QVDelegateSlot::Use delegate = m_delegate.use();
    return delegate ? delegate->syncClientShouldHandleConflictWithOperation(this, operation) : -1;
}

void QVSyncClient::submittedOperation(QVSyncOperation* operation)
{
    if (const QVDelegateSlot::Use delegate = m_delegate.use())
        delegate->syncClientSubmittedOperation(this, operation);
}

void QVSyncClient::didSolvedConflictOnOperation(QVSyncOperation* operation)
{
    if (const QVDelegateSlot::Use delegate = m_delegate.use())
        delegate->syncClientDidSolvedConflictOnOperation(this, operation);
}

void QVSyncClient::submittedOperations(quint64 count, qint32 direction, qint32 type)
{
    if (const QVDelegateSlot::Use delegate = m_delegate.use())
        delegate->syncClientSubmittedOperations(this, count, direction, type);
}
