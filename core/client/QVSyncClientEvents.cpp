// File-system events and the volume table: changes on disk become
// operations once they have settled.
#include "core/client/QVSyncClient.h"

#include "core/snapshot/DirSnapshot.h"
#include "core/snapshot/FileAttributeKeys.h"
#include "core/sync/QVDeleteJob.h"
#include "core/sync/QVLocalFiles.h"
#include "core/sync/QVOperationStatus.h"
#include "core/util/StringAdditions.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/fsevents/FileSystemEventStream.h"
#include "platform/fsevents/OwnWriteMarks.h"
#include "platform/log/Log.h"
#include "platform/volumes/MountTable.h"
#include "platform/volumes/Volume.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <unistd.h>

using platform::FileSystemEvent;

namespace {

const QString kDiffSizeKey = QStringLiteral("diffSize");
const QString kFSEventKey = QStringLiteral("FSEvent");
const QString kAddedOrModifiedKey = QStringLiteral("added_or_mod");

std::chrono::milliseconds scaledStreamLatency()
{
    const auto scaled = std::chrono::milliseconds(
        qint64(double(QVSyncClient::kStreamLatency.count()) * platform::DispatchQueue::delayScale()));
    return std::max(scaled, QVSyncClient::kMinimumStreamLatency);
}

quint64 sizeOf(const QVariantMap& attributes)
{
    return attributes.value(NSFileSize).toULongLong();
}

// A folder must be listable as well.
bool isReadable(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    const int mode = QFileInfo(path).isDir() ? R_OK | X_OK : R_OK;
    return ::access(encoded.constData(), mode) == 0;
}

// The local path of `serverPath`, an earlier remote path of the item at
// `localPath` (`remotePath`): the two remote paths differ only inside the
// synced folder, so the local path keeps what they share at the start.
QString localPathOfServerPath(const QString& localPath, const QString& remotePath, const QString& serverPath)
{
    const QStringList now = remotePath.split(QLatin1Char('/'));
    const QStringList before = serverPath.split(QLatin1Char('/'));
    qsizetype shared = 0;
    while (shared < now.size() && shared < before.size() && now[shared] == before[shared])
        ++shared;
    const QString tail = now.mid(shared).join(QLatin1Char('/'));
    const QString oldTail = before.mid(shared).join(QLatin1Char('/'));
    if (tail.isEmpty() || oldTail.isEmpty() || !localPath.endsWith(QLatin1Char('/') + tail))
        return localPath;
    return localPath.chopped(tail.size()) + oldTail;
}

} // namespace

// ---- Streams ---------------------------------------------------------------------------------

void QVSyncClient::addFSEventStreamOnPath(const QString& path)
{
    std::lock_guard lock(m_streamsMutex);
    if (m_fsStreams.count(path) != 0)
        return;
    auto stream = std::make_unique<platform::FileSystemEventStream>(
        QStringList{path}, [this](const platform::FileSystemEventBatch& batch) { handleFileSystemEvents(batch); },
        scaledStreamLatency());
    stream->setOwnWriteMarks(m_ownWrites);
    if (const platform::Error error = stream->start()) {
        QV_LOG("Cannot watch %s: %s", qPrintable(path), qPrintable(error.message));
        return;
    }
    m_fsStreams.emplace(path, std::move(stream));
}

void QVSyncClient::removeFSEventStreamOnPath(const QString& path)
{
    std::unique_ptr<platform::FileSystemEventStream> stream;
    {
        std::lock_guard lock(m_streamsMutex);
        const auto found = m_fsStreams.find(path);
        if (found == m_fsStreams.end())
            return;
        stream = std::move(found->second);
        m_fsStreams.erase(found);
    }
    stream->stop();
}

QStringList QVSyncClient::watchedPaths() const
{
    std::lock_guard lock(m_streamsMutex);
    QStringList paths;
    for (const auto& [path, stream] : m_fsStreams)
        paths.append(path);
    return paths;
}

void QVSyncClient::setFSEventStreamOnPaths(const QStringList& paths)
{
    for (const QString& path : paths)
        addFSEventStreamOnPath(path);
    for (const QString& watched : watchedPaths()) {
        if (paths.contains(watched))
            continue;
        removeFSEventStreamOnPath(watched);
        QStringList dropped;
        std::lock_guard lock(m_localSnapshotsMutex);
        for (auto it = m_localSnapshots.begin(); it != m_localSnapshots.end();) {
            if (isChildOfPath(watched, it->first)) {
                dropped.append(it->first);
                it = m_localSnapshots.erase(it);
            } else {
                ++it;
            }
        }
        QV_LOG("Snapshot to remove %s", qPrintable(dropped.join(QStringLiteral(", "))));
    }
}

// ---- Event decoding --------------------------------------------------------------------------

void QVSyncClient::handleFileSystemEvents(const platform::FileSystemEventBatch& batch)
{
    for (const FileSystemEvent& event : batch)
        handleEvent(event);
}

void QVSyncClient::handleEvent(const FileSystemEvent& event)
{
    // Events from the user's mount folders count only for volumes known to be mounted.
    if (!m_volumes.isOnKnownVolume(event.path))
        return;
    if (isStaged(event.path) || isStaged(event.oldPath)) {
        handleStagingEvent(event);
        return;
    }
    if (event.has(FileSystemEvent::MustScanSubDirs)) {
        // Changes below the folder may have been lost (queue overflow, a watch
        // that could not be set): the folder is compared again as a whole.
        rescanSubtree(event.path);
        return;
    }
    if (event.isNotice())
        return;
    if (event.has(FileSystemEvent::Renamed) && !event.oldPath.isEmpty()) {
        handleRename(event);
        return;
    }
    if (isLocalPathExcluded(event.path, nullptr))
        return;
    const bool exists = QVLocalFiles::itemExists(event.path);
    if (event.has(FileSystemEvent::Renamed)) {
        // A half whose partner was not seen.
        exists ? _itemAddedOrModified(event.path) : _itemRemoved(event.path);
    } else if (event.has(FileSystemEvent::Created) && exists) {
        event.has(FileSystemEvent::IsDirectory) ? _itemDirectoryCreated(event.path) : _itemAddedOrModified(event.path);
    } else if (event.has(FileSystemEvent::Modified) && exists) {
        _itemAddedOrModified(event.path);
    } else if (event.has(FileSystemEvent::Removed)) {
        _itemRemoved(event.path);
    } else if ((event.has(FileSystemEvent::Created) || event.has(FileSystemEvent::Modified)) && !exists
               && !event.has(FileSystemEvent::IsDirectory)) {
        // Gone already: the rename of a folder above may be among the events still to be read.
        dispatch(m_eventsQueue, [this, path = event.path] { followFolderRename(path); }, kSettleDelay);
    } else if (event.has(FileSystemEvent::AttributeChanged) && exists && m_backupMode && isReadable(event.path)) {
        // Access given (back): what a scan could not read is compared again.
        event.has(FileSystemEvent::IsDirectory) ? rescanSubtree(event.path) : _itemAddedOrModified(event.path);
    }
}

void QVSyncClient::handleRename(const FileSystemEvent& event)
{
    const bool sourceExcluded = isLocalPathExcluded(event.oldPath, nullptr);
    const bool destinationExcluded = isLocalPathExcluded(event.path, nullptr);
    if (!QVLocalFiles::itemExists(event.path)) {
        if (!sourceExcluded)
            removedByRename(event.oldPath, event.path);
        return;
    }
    if (sourceExcluded && destinationExcluded)
        return;
    if (sourceExcluded)
        _itemAddedOrModified(event.path);
    else if (destinationExcluded)
        _itemRemoved(event.oldPath);
    else
        _itemRenamed(event.oldPath, event.path);
}

bool QVSyncClient::isStaged(const QString& path) const
{
    const QVDelegateSlot::Use delegate = m_delegate.use();
    const QString staging = delegate ? delegate->uploadingDir() : QString();
    return !path.isEmpty() && !staging.isEmpty() && isChildOfPath(path, staging);
}

// Items in the uploading folder carry their destination themselves: the
// service reads it when it is told of a change there. An item leaving the
// folder (uploaded, or taken back) is never a deletion on the server.
void QVSyncClient::handleStagingEvent(const FileSystemEvent& event)
{
    const bool renamed = event.has(FileSystemEvent::Renamed) && !event.oldPath.isEmpty();
    if (renamed && !isStaged(event.oldPath) && !isLocalPathExcluded(event.oldPath, nullptr))
        _itemRemoved(event.oldPath);
    if (!isStaged(event.path)) {
        if (QVLocalFiles::itemExists(event.path) && !isLocalPathExcluded(event.path, nullptr))
            _itemAddedOrModified(event.path);
        return;
    }
    if (event.has(FileSystemEvent::MustScanSubDirs) || QVLocalFiles::itemExists(event.path))
        stagedItemsChanged();
}

void QVSyncClient::stagedItemsChanged()
{
    // One look at the folder serves every change of a settle period.
    if (m_stagingCheckArmed.exchange(true))
        return;
    dispatch(m_eventsQueue, [this] {
        m_stagingCheckArmed = false;
        if (const QVDelegateSlot::Use delegate = m_delegate.use())
            delegate->localSnapshotChanged(delegate->uploadingDir(), false);
    }, kSettleDelay);
}

void QVSyncClient::rescanSubtree(const QString& folder)
{
    dispatch(m_eventsQueue, [this, folder] {
        const QString remotePath = remotePathForLocalPath(folder);
        if (remotePath.isEmpty()) {
            QV_LOG("No remote path for %s; cannot compare it again", qPrintable(folder));
            return;
        }
        QV_LOG("Changes below %s may have been missed; comparing it again", qPrintable(folder));
        scheduleNew(QVSyncOperation::kTypeSync, folder, remotePath);
    }, kSettleDelay);
}

// ---- Handlers: each acts after the settle delay ----------------------------------------------

void QVSyncClient::_itemAddedOrModified(const QString& path)
{
    const QVariantMap attributes = QVLocalFiles::attributesOfItemAtPath(path);
    if (attributes.isEmpty())
        return;
    const quint64 id = m_settler.noteAddedOrModified(path, attributes);
    dispatch(m_eventsQueue, [this, id, path] { checkAddedOrModified(id, path); }, kSettleDelay);
}

// Only the check of the latest event acts, so a file is taken once it has
// been quiet for the whole settle delay, and a burst of events counts once.
void QVSyncClient::checkAddedOrModified(quint64 id, const QString& path)
{
    const std::optional<quint64> recordedSize = m_settler.recordedSizeIfLatest(id, path);
    if (!recordedSize)
        return;
    const QVariantMap current = QVLocalFiles::attributesOfItemAtPath(path);
    if (current.isEmpty()) {
        m_settler.forgetAddedOrModified(path);
        followFolderRename(path);
        return;
    }
    // Still growing: wait for another quiet period. So does an item at or
    // below the destination of a rename whose check has not run yet (a file
    // moved into a folder whose watch was just set is reported by both): the
    // rename goes first, or the file would go up as a new one and the rename
    // find its name taken.
    if (*recordedSize != sizeOf(current) || m_settler.pathBeforeRenamesSeen(path) != path) {
        _itemAddedOrModified(path);
        return;
    }
    actOnSettledItem(path, current);
    // A newer event keeps its entry for its own check.
    m_settler.forgetAddedOrModifiedIfLatest(id, path);
}

// Gone with its folder, renamed since the event: the file is checked again
// at its new place, where it goes up once the folder's rename is scheduled.
// The pass of the renamed folder compares by size and time alone, which
// cannot tell a file made here from the other computer's file of that size
// and second that the server moved along with the folder.
void QVSyncClient::followFolderRename(const QString& path)
{
    const QString moved = m_settler.pathAfterFolderRenamesSeen(path);
    if (moved != path && QVLocalFiles::itemExists(moved))
        _itemAddedOrModified(moved);
}

void QVSyncClient::actOnSettledItem(const QString& path, const QVariantMap& attributes)
{
    QV_LOG("Item added or modfied %s", qPrintable(path));
    const bool folder = QVLocalFiles::isDirectory(attributes);
    editFullLocalSnapshot(path, [&](DirSnapshot& snapshot, const QString& relativePath) {
        QVariantMap info = attributes;
        info.insert(DirSnapshotNodePathKey, relativePath);
        snapshot.addItemAtPath(relativePath, info);
        if (folder)
            snapshot.reloadSnapshotPart(path);
    });
    countSettledFileEvent(sizeOf(attributes));
    const QString remotePath = remotePathForLocalPath(path);
    if (remotePath.isEmpty())
        QV_LOG("No remote path for %s; nothing to upload", qPrintable(path));
    else
        scheduleNew(QVSyncOperation::kTypeSync, path, remotePath);
}

void QVSyncClient::countSettledFileEvent(quint64 size)
{
    QVOperationStatus status(*this, isBackupMode());
    const auto countEvent = [](QVariantMap& info) {
        QVariantMap events = info.value(kFSEventKey).toMap();
        events.insert(kAddedOrModifiedKey, events.value(kAddedOrModifiedKey).toLongLong() + 1);
        info.insert(kFSEventKey, events);
    };
    const platform::RecursiveLock::Guard guard(m_lock);
    status.update(QVOperationStatus::Kind::Uploading, [&](QVariantMap& info) {
        info.insert(kDiffSizeKey, info.value(kDiffSizeKey).toULongLong() + size);
        if (!m_backupMode)
            countEvent(info);
    }, false);
    if (m_backupMode)
        status.update(QVOperationStatus::Kind::Enqueueing, countEvent, false);
}

void QVSyncClient::_itemDirectoryCreated(const QString& path)
{
    const quint64 id = m_settler.noteDirectoryCreated(path);
    dispatch(m_eventsQueue, [this, id, path] { checkDirectoryCreated(id, path); }, kSettleDelay);
}

void QVSyncClient::checkDirectoryCreated(quint64 id, const QString& path)
{
    const int count = m_settler.takeDirectoryCreated(id, path);
    // A later event for the same folder is waiting: its check acts.
    if (count >= 2)
        return;
    editFullLocalSnapshot(path, [](DirSnapshot& snapshot, const QString& relativePath) {
        snapshot.addItemAtPath(relativePath, {{DirSnapshotNodePathKey, relativePath},
                                              {NSFileType, NSFileTypeDirectory},
                                              {NSFileSize, 0},
                                              {NSFileModificationDate, QDateTime::currentDateTime()}});
    });
    const QString remotePath = remotePathForLocalPath(path);
    if (!remotePath.isEmpty())
        scheduleNew(QVSyncOperation::kTypeCreateDirectory, remotePath, QString(),
                    {{kQVOperationOptionMadeHereAt, path}});
}

void QVSyncClient::_itemRemoved(const QString& path)
{
    const quint64 id = m_settler.noteRemoved(path);
    // Taken now: what the other computer changes in the item before the check
    // below runs is news the user never had, and the delete spares it.
    QString knownAt;
    const QVariantMap known = m_backupMode ? QVariantMap() : knownItemsOf(path, &knownAt);
    dispatch(m_eventsQueue, [this, id, path, known, knownAt] { checkRemoved(id, path, known, knownAt); }, kSettleDelay);
}

// Renamed and gone from the new name again by the time the event is read
// (renamed back, or on): a removal of the old name. The rename is remembered
// until that removal's check, so that what the next events remove below the
// new name is known under the old one.
void QVSyncClient::removedByRename(const QString& oldPath, const QString& newPath)
{
    m_settler.noteRenameSeen(oldPath, newPath);
    _itemRemoved(oldPath);
    dispatch(m_eventsQueue, [this, oldPath, newPath] { m_settler.forgetRenameSeen(oldPath, newPath); }, kSettleDelay);
}

QVariantMap QVSyncClient::knownItemsOf(const QString& path, QString* knownAtPath)
{
    const QString remotePath = remotePathForLocalPath(path);
    if (remotePath.isEmpty())
        return {};
    const auto knownAt = [this](const QString& serverPath) {
        QVariantMap known;
        performBlockWithRemoteSnapshot([&](DirSnapshot* snapshot) {
            if (snapshot && snapshot->nodeAtFullpath(serverPath))
                known = QVDeleteJob::knownItemsAt(*snapshot, serverPath);
        });
        return known;
    };
    QVariantMap known = knownAt(remotePath);
    *knownAtPath = remotePath;
    QString recordPath = path;
    if (known.isEmpty()) {
        // Renamed here (or moved with its folder) before the rename reached
        // the server: the server and the records of the item's last transfer
        // know it under its old path. Without that the delete would take
        // whatever the server holds by the time it runs, an edit of the
        // other computer included.
        const QString localPath = m_settler.pathBeforeRenamesSeen(path);
        const QString renamedPath = remotePathForLocalPath(localPath);
        const QString serverPath = renamedPath.isEmpty() ? QString() : remotePathBeforeQueuedRenames(renamedPath);
        if (!serverPath.isEmpty() && serverPath != remotePath) {
            known = knownAt(serverPath);
            *knownAtPath = serverPath;
            recordPath = localPathOfServerPath(localPath, renamedPath, serverPath);
        }
    }
    QVDeleteJob::noteTransferredVersion(&known, qint64(mtimeOfFile(recordPath)), digestOfFile(recordPath));
    QVDeleteJob::noteTransferredVersionsBelow(&known, recordPath, *this);
    return known;
}

void QVSyncClient::checkRemoved(quint64 id, const QString& path, const QVariantMap& known, const QString& knownAt)
{
    const int count = m_settler.takeRemoved(id, path);
    // The check of an earlier event for the path already acted.
    if (count == 0)
        return;
    const QString remotePath = remotePathForLocalPath(path);
    if (!remotePath.isEmpty() && isPutBack(path, remotePath, !known.isEmpty()) && !isTakenByARenameOfAKnownItem(path)) {
        QV_LOG("%s is there again; its own event sends it", qPrintable(path));
        return;
    }
    editFullLocalSnapshot(path, [](DirSnapshot& snapshot, const QString& relativePath) {
        snapshot.removeItemAtPath(relativePath);
    });
    if (remotePath.isEmpty())
        return;
    QVariantMap options;
    if (m_backupMode) {
        options.insert(kQVOperationOptionDeleteType,
                       deletesEverythingAt(remotePath) ? kQVDeleteTypeAll : kQVDeleteTypeMarkAsDeleted);
    } else if (!known.isEmpty()) {
        options.insert(kQVOperationOptionKnownItems, known);
        // Looked at once the removal settled: by then a folder removed as a
        // whole is gone with its items.
        if (QVLocalFiles::isDirectory(QVLocalFiles::attributesOfItemAtPath(QFileInfo(path).path())))
            options.insert(kQVOperationOptionItemAlone, true);
    }
    scheduleNew(QVSyncOperation::kTypeDelete, serverPathOfRemoved(path, remotePath, knownAt), QString(), options);
}

// An item removed below a folder renamed here and renamed back before the
// events were read: the rename never went to the server, which still holds
// the item where it was known when the removal was seen, and not under the
// name of the event. An item still here under that old name was not removed.
QString QVSyncClient::serverPathOfRemoved(const QString& path, const QString& remotePath, const QString& knownAt)
{
    if (knownAt.isEmpty() || knownAt == remotePath || remotePathBeforeQueuedRenames(remotePath) != remotePath)
        return remotePath;
    bool atEventPath = false;
    bool atKnownPath = false;
    performBlockWithRemoteSnapshot([&](DirSnapshot* snapshot) {
        atEventPath = snapshot && snapshot->nodeAtFullpath(remotePath);
        atKnownPath = snapshot && snapshot->nodeAtFullpath(knownAt);
    });
    const QString knownHere = localPathOfServerPath(path, remotePath, knownAt);
    if (atEventPath || !atKnownPath || knownHere == path || QVLocalFiles::itemExists(knownHere))
        return remotePath;
    QV_LOG("%s was removed under a name the server never had; the server's %s goes", qPrintable(path),
           qPrintable(knownAt));
    return knownAt;
}

// An item removed and put back before the removal's check (an editor's
// delete-and-write, a file re-created at once) is not deleted on the server:
// the event of its return uploads it over the server's copy, and a delete
// running beside that upload could leave the server without it. An item that
// came back as the other kind (a file where the server has a folder) still
// goes the way of a removal, and so does an item the engine itself wrote there
// meanwhile (a download of the server's copy of the item the user removed):
// the user's removal stands. Where the cached tree knows nothing, or knew
// nothing when the removal was seen, this computer never had anything there
// on the server: a delete would only take what another computer (or the
// upload of what is there now) put there since, the other computer's file
// that came down to the name meanwhile included.
bool QVSyncClient::isPutBack(const QString& path, const QString& remotePath, bool knownWhenSeen)
{
    const QVariantMap onDisk = QVLocalFiles::attributesOfItemAtPath(path);
    if (onDisk.isEmpty())
        return false;
    if (!knownWhenSeen && !m_backupMode)
        return true;
    if (m_ownWrites && m_ownWrites->isMarked(path))
        return false;
    bool putBack = false;
    performBlockWithRemoteSnapshot([&](DirSnapshot* snapshot) {
        const DSNode* known = snapshot ? snapshot->nodeAtFullpath(remotePath) : nullptr;
        putBack = !known || known->isDirectory() == QVLocalFiles::isDirectory(onDisk);
    });
    return putBack;
}

// Back under its name by a rename of another item the server holds (a file
// removed, and another one moved into its place): the server makes that
// rename only once the removed one is gone there, so the removal stands. An
// editor's save by way of a new file renamed into place is a put back still:
// that file is news to the server, and goes up over the old one.
bool QVSyncClient::isTakenByARenameOfAKnownItem(const QString& path)
{
    const std::optional<QString> oldPath = m_settler.renameSeenTo(path);
    const QString oldRemotePath = oldPath ? remotePathForLocalPath(*oldPath) : QString();
    if (oldRemotePath.isEmpty())
        return false;
    return isKnownRemotelyBeforeQueuedRenames(oldRemotePath);
}

void QVSyncClient::_itemRenamed(const QString& oldPath, const QString& newPath)
{
    // Taken now, as for a removal: a folder above renamed and back again
    // before these events were read is forgotten by the time of the check.
    const QString before = m_settler.pathBeforeRenamesSeen(oldPath);
    m_settler.noteRenameSeen(oldPath, newPath);
    dispatch(m_eventsQueue, [this, oldPath, newPath, before] {
        checkRenamed(oldPath, newPath, before);
        m_settler.forgetRenameSeen(oldPath, newPath);
    }, kSettleDelay);
}

bool QVSyncClient::isKnownRemotely(const QString& remotePath)
{
    bool known = false;
    performBlockWithRemoteSnapshot([&](DirSnapshot* snapshot) {
        known = snapshot && snapshot->nodeAtFullpath(remotePath) != nullptr;
    });
    return known;
}

// A rename of a folder above moves the cached tree as soon as the server has
// made it, and leaves the queue only once its end is reported: between the
// two the queue still names the old path, which the tree no longer holds.
// Looked at in this order, one of the two looks finds a known item.
bool QVSyncClient::isKnownRemotelyBeforeQueuedRenames(const QString& remotePath)
{
    const QString before = remotePathBeforeQueuedRenames(remotePath);
    return isKnownRemotely(before) || (before != remotePath && isKnownRemotely(remotePath));
}

void QVSyncClient::checkRenamed(const QString& oldPath, const QString& newPath, const QString& pathBeforeRenamesSeen)
{
    const QString oldRemotePath = remotePathForLocalPath(oldPath);
    const QString newRemotePath = remotePathForLocalPath(newPath);
    m_settler.noteRenamed(oldPath, newPath);
    if (oldRemotePath.isEmpty())
        return;
    if (m_backupMode && !newRemotePath.isEmpty() && deletesEverythingAt(newRemotePath)) {
        scheduleNew(QVSyncOperation::kTypeDelete, oldRemotePath, QString(),
                    {{kQVOperationOptionDeleteType, kQVDeleteTypeAll}});
        return;
    }
    if (newRemotePath.isEmpty())
        return;
    // Renamed again before an earlier rename reached the server (a folder
    // renamed and then an item in it, during an outage): a rename still, which
    // waits for the earlier one, not a new item beside the old one.
    if (isKnownRemotelyBeforeQueuedRenames(oldRemotePath)) {
        scheduleNew(QVSyncOperation::kTypeRename, oldRemotePath, newRemotePath);
        return;
    }
    // Moved out of a folder renamed and renamed back before the events were
    // read (the folder's renames never reach the server): the server knows
    // the item under the folder's name, which holds nothing of that name here.
    const QString beforeRemotePath =
        pathBeforeRenamesSeen != oldPath ? remotePathForLocalPath(pathBeforeRenamesSeen) : QString();
    if (!beforeRemotePath.isEmpty() && !QVLocalFiles::itemExists(pathBeforeRenamesSeen)
        && isKnownRemotelyBeforeQueuedRenames(beforeRemotePath))
        scheduleNew(QVSyncOperation::kTypeRename, beforeRemotePath, newRemotePath);
    else
        sendRenamedAsNew(oldRemotePath, newPath, newRemotePath);
}

// The server holds nothing under the old name (the other computer renamed or
// removed it first, or it was never sent): the item goes up as a new one.
// Told, since the rename's history on the other computer is lost with it.
void QVSyncClient::sendRenamedAsNew(const QString& oldRemotePath, const QString& newPath, const QString& newRemotePath)
{
    QV_LOG("Renamed from %s, which the server does not hold: %s goes up as a new item", qPrintable(oldRemotePath),
           qPrintable(newRemotePath));
    scheduleNew(QVSyncOperation::kTypeSync, newPath, newRemotePath);
}

// ---- Helpers ---------------------------------------------------------------------------------

void QVSyncClient::scheduleNew(qint32 type, const QString& path, const QString& additionalPath,
                               const QVariantMap& options)
{
    auto operation = QVSyncOperation::create(type, QVSyncOperation::kDirectionUpload);
    operation->setPath(path);
    operation->setAdditionalPath(additionalPath);
    if (!options.isEmpty())
        operation->setOptions(options);
    scheduleSync(operation);
}

QString QVSyncClient::remotePathForLocalPath(const QString& localPath)
{
    const QVDelegateSlot::Use delegate = m_delegate.use();
    if (!delegate)
        return {};
    // Copies in the service's cache folder go back to the same place under the
    // root. Items in its uploading folder have no remote path of their own.
    const QString cache = delegate->cacheDir();
    if (!cache.isEmpty() && isChildOfPath(localPath, cache))
        return pathRelativeToPath(localPath, cache);
    if (isStaged(localPath))
        return {};
    return delegate->remotePathOfLocalSyncPath(localPath);
}

bool QVSyncClient::deletesEverythingAt(const QString& remotePath)
{
    const QVDelegateSlot::Use delegate = m_delegate.use();
    if (!m_backupMode || !delegate || !delegate->deleteIfMoveToExclusion())
        return false;
    const QStringList areas = delegate->deletingExcludedPaths();
    return std::any_of(areas.cbegin(), areas.cend(), [&](const QString& area) { return isChildOfPath(remotePath, area); });
}

void QVSyncClient::editFullLocalSnapshot(const QString& path,
                                         const std::function<void(DirSnapshot&, const QString&)>& edit)
{
    performBlockWithFullLocalSnapshot(path, [&](DirSnapshot* snapshot) {
        if (snapshot)
            edit(*snapshot, pathRelativeToPath(path, snapshot->path()));
    });
}

// ---- Volumes ---------------------------------------------------------------------------------

void QVSyncClient::diskAdded(const platform::Volume& volume) { m_volumes.diskAdded(volume); }
void QVSyncClient::diskRemoved(const platform::Volume& volume) { m_volumes.diskRemoved(volume); }
QMap<QString, QString> QVSyncClient::mountedVolumes() const { return m_volumes.mountedVolumes(); }
