// The procedures that move no file content: folder creation, delete (on the
// server or on the local disk), rename or move on the server, restore from
// the server's trash and undelete. Each keeps the cached remote snapshot in
// step with what the server did.
#include "core/sync/QVSyncOperation.h"

#include "core/net/QVClock.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/sync/LIFOOperationQueue.h"
#include "core/sync/QVLocalFiles.h"
#include "core/util/StringAdditions.h"
#include "platform/fsevents/OwnWriteMarks.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace {

// Root of the server's trash. A target already below it is not moved to the trash again in the
// cached snapshot, see updateSnapshotAfterDelete().
const QString kTrashFolder = QStringLiteral("/Trash");
const QString kFolderContents = QStringLiteral("*");
constexpr double kMillisecondsPerSecond = 1000.0;

// "/a/b.txt" gives "b.txt". A path without a slash comes back whole, and one that ends in a slash
// gives an empty string.
QString lastComponentOf(const QString& path)
{
    return path.section(QLatin1Char('/'), -1);
}

// "/a/b" gives "/a". Both "/a" (slash at index 0) and "a" (no slash, index -1) give "/", so the
// result is not empty.
QString parentFolderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Drops the milliseconds so that two dates of one item compare equal when one side kept a finer
// resolution: 5.2 s and 5.9 s both become 5.
qint64 wholeSecondsOf(const QVariant& date)
{
    return date.toDateTime().toSecsSinceEpoch();
}

} // namespace

// Callers hand one and the same map to the server and to the cached snapshot, so both hold the
// same folder date. The clock counts in seconds, hence the factor: 1.5 becomes 1500 ms.
QVariantMap QVSyncOperation::folderAttributes() const
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(qint64(clock()->now() * kMillisecondsPerSecond), Qt::UTC);
    return {{NSFileModificationDate, now}, {NSFileSize, qint64(0)}, {NSFileType, NSFileTypeDirectory}};
}

// Call this before the disk changes and keep the returned guard in scope until the change is done.
// The contents are listed here, and after a removal there would be nothing left to list. For an
// item that doesn't exist yet, the list holds just its own path.
platform::OwnWriteMarks::Guard QVSyncOperation::markOwnWrite(const QString& localPath)
{
    _QVSyncOperationDelegate* owner = delegate();
    platform::OwnWriteMarks* marks = owner ? owner->ownWriteMarks() : nullptr;
    QStringList paths{localPath};
    // Removing a folder reports the removal of every item in it, each under
    // its own path; links are marked, never followed.
    QDirIterator contents(localPath, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                          QDirIterator::Subdirectories);
    // Testing marks first skips the walk through a possibly large folder when there is nowhere to
    // record the paths.
    while (marks && contents.hasNext())
        paths << contents.next();
    return platform::OwnWriteMarks::Guard(marks, paths, platform::OwnWriteMarks::Covers::WritesAndRemovals);
}

// Ends an operation whose direction the named procedure has no work for.
void QVSyncOperation::endUnserved(const char* procedure)
{
    // No creator pairs these; ending keeps the operation from holding its queue.
    QV_LOG("%s does not serve direction %d (%s)", procedure, direction(), qPrintable(path()));
    // The failure has to be set before the end: finishedExecuting() reports the operation and
    // folds its success into the parent, so a later change would reach neither.
    fail();
    finishedExecuting();
}

// ---- Folders -------------------------------------------------------------------------------

void QVSyncOperation::performCreateDirectories(const QStringList& paths)
{
    // Works directly on the calling thread, while performCreateDirectory() goes through a queue.
    // The first folder that fails stops the loop, and the folders made before it stay on disk.
    if (direction() == kDirectionDownload) {
        for (const QString& folder : paths) {
            if (delegate())
                delegate()->didStartOperation(this);
            platform::Error error;
            const bool created = confineLocalWrite(folder) && QVLocalFiles::createDirectoryAtPath(folder, &error);
            setSuccessful(created);
            if (!created) {
                QV_LOG("Error creating local directoy %s\nError %s", qPrintable(folder), qPrintable(error.description()));
                setLastError(error);
                break;
            }
        }
    } else if (direction() == kDirectionUpload) {
        // A cancelled operation must still end, or its parent would keep it as a child and could
        // not finish.
        if (isCancelled()) {
            fail();
            finishedExecuting();
            return;
        }
        if (delegate())
            delegate()->didStartOperation(this);
        const QVariantMap attributes = folderAttributes();
        platform::Error error;
        // One request covers the whole list, so there is one result for all: either each folder
        // enters the cached snapshot with the same attributes, or none does.
        const bool created = server() && server()->createDirectoriesAtPaths(paths, true, attributes, &error);
        setSuccessful(created);
        if (created) {
            for (const QString& folder : paths)
                addItemToRemoteSnapshot(folder, attributes);
        } else {
            QV_LOG("Error creating remote directoies\nError %s", qPrintable(error.description()));
            setLastError(error);
        }
    }
    finishedExecuting();
}

void QVSyncOperation::performCreateDirectory(const QString& folderPath)
{
    // An empty argument means the operation's own path. The resolved name is copied into the
    // queued block, because the argument may be gone by the time the block runs.
    const QString folder = folderPath.isEmpty() ? path() : folderPath;
    _QVSyncOperationDelegate* owner = delegate();
    if (direction() == kDirectionUpload)
        enqueue(owner ? owner->queueForUpload() : nullptr, [this, folder] { createRemoteDirectory(folder); });
    else if (direction() == kDirectionDownload)
        enqueue(owner ? owner->queueForDownload() : nullptr, [this, folder] { createLocalDirectory(folder); });
    else
        endUnserved("performCreateDirectory");
}

void QVSyncOperation::createRemoteDirectory(const QString& folder)
{
    const QVariantMap attributes = folderAttributes();
    platform::Error error;
    const bool created = server() && server()->createDirectoryAtPath(folder, true, attributes, &error);
    setSuccessful(created);
    if (created) {
        // The snapshot follows the server: the folder is added after the server has confirmed it,
        // and a failure leaves the cache as it was.
        addItemToRemoteSnapshot(folder, attributes);
    } else {
        QV_LOG("Error creating remote directory %s\nError %s", qPrintable(folder), qPrintable(error.description()));
        setLastError(error);
    }
    finishedExecuting();
}

void QVSyncOperation::createLocalDirectory(const QString& folder)
{
    // Anything already there, of any kind, counts as done.
    setSuccessful(true);
    if (!QVLocalFiles::itemExists(folder) && confineLocalWrite(folder)) {
        // The marks are set before the folder appears and last until the end of this block, so
        // they cover the creation itself.
        const auto marks = markOwnWrite(folder);
        platform::Error error;
        if (!QVLocalFiles::createDirectoryAtPath(folder, &error)) {
            QV_LOG("Error creating local directoy %s\nError %s", qPrintable(folder), qPrintable(error.description()));
            fail(error);
        }
    }
    finishedExecuting();
}

// ---- Delete --------------------------------------------------------------------------------

void QVSyncOperation::performDelete()
{
    // Upload means that the delete happens on the server; any other direction removes the item
    // from the local disk. Both kinds share the delete queue.
    LIFOOperationQueue* queue = delegate() ? delegate()->queueForDelete() : nullptr;
    if (direction() == kDirectionUpload)
        enqueue(queue, [this] { deleteOnServer(); });
    else
        enqueue(queue, [this] { deleteLocally(); });
}

// An item that is already missing counts as deleted, since the wanted state is reached.
void QVSyncOperation::deleteLocally()
{
    const QString target = path();
    if (QVLocalFiles::itemExists(target)) {
        const auto marks = markOwnWrite(target);
        setSuccessful(confineLocalWrite(target) && QVLocalFiles::removeItemAtPath(target));
    } else {
        setSuccessful(true);
    }
    finishedExecuting();
}

// Has three outcomes after the request. No value means that nothing could be asked of the server,
// and the operation fails. A refused delete whose item still exists leaves the snapshot alone. In
// the remaining cases, a delete that worked or an item that is gone anyway, the snapshot is
// updated.
void QVSyncOperation::deleteOnServer()
{
    const QString target = path();
    const QString deleteType = options().value(kQVOperationOptionDeleteType).toString();
    if (lastComponentOf(target) != kFolderContents && attributeOfRemoteFile(target).isEmpty()) {
        // Nothing to delete.
        setSuccessful(true);
        finishedExecuting();
        return;
    }
    QString trashedPath;
    const std::optional<bool> deleted = requestServerDelete(deleteType, &trashedPath);
    if (!deleted) {
        fail();
        finishedExecuting();
        return;
    }
    setSuccessful(*deleted);
    // The server can be used without a null check here, as requestServerDelete() gives a value
    // only after it found one.
    if (!*deleted && server()->fileExistsAtPathAdditionalInfo(target, nullptr)) {
        QV_LOG("Error deleting remote file or directory %s\nError %s", qPrintable(target), "(null)");
        finishedExecuting();
        return;
    }
    updateSnapshotAfterDelete(deleteType, trashedPath);
    finishedExecuting();
}

// Picks the server call in a fixed order: the trash option wins over mode and delete type, sync
// mode then deletes plainly, and backup mode goes by delete type. An empty result means that no
// request was sent, while false means that the server was asked and did not do it. trashedPath
// must not be null.
std::optional<bool> QVSyncOperation::requestServerDelete(const QString& deleteType, QString* trashedPath)
{
    const std::shared_ptr<QSSServer> remote = server();
    const QString target = path();
    const QVariantMap settings = options();
    if (!remote)
        return std::nullopt;
    if (settings.contains(kQVOperationOptionTrash)) {
        const bool trashed = remote->trashFile(target, trashedPath);
        // Where the item went is kept as the additional path; after a failed attempt it is
        // emptied, so no stale location remains.
        setAdditionalPath(trashed ? *trashedPath : QString());
        return trashed;
    }
    if (!isBackupMode())
        return remote->deleteFile(target);
    // Marking as deleted is not among these types, so it passes the check below only once the
    // local item is gone.
    const bool versionDelete =
        deleteType == kQVDeleteTypeVersions || deleteType == kQVDeleteTypeLast || deleteType == kQVDeleteTypeAll;
    // In backup mode the remote path is the local path: what still exists
    // locally is only ever deleted version by version.
    if (!versionDelete && QVLocalFiles::itemExists(target)) {
        QV_LOG("Unable to delete file!");
        return std::nullopt;
    }
    if (deleteType == kQVDeleteTypeAll || deleteType == kQVDeleteTypeLast)
        return remote->deleteFileWithDeleteType(target, deleteType, {}, nullptr);
    // This is the one type that names single versions; the two above send an empty list.
    if (deleteType == kQVDeleteTypeVersions) {
        const QStringList versions = settings.value(kQVOperationOptionVersionsPaths).toStringList();
        return remote->deleteFileWithDeleteType(target, kQVDeleteTypeVersions, versions, nullptr);
    }
    if (deleteType == kQVDeleteTypeMarkAsDeleted) {
        QVariantMap info;
        const bool marked = remote->markAsDeleted(target, &info);
        setAdditionalPath(target);
        replaceUserInfo(info);
        return marked;
    }
    QV_LOG("Error Client side. Delete for backup missing delete_type parameter!!!!");
    return std::nullopt;
}

// Repeats in the cached snapshot what the delete did on the server. The order of the branches
// matters: trash first, then folder contents in either mode, then the delete types of backup mode.
void QVSyncOperation::updateSnapshotAfterDelete(const QString& deleteType, const QString& trashedPath)
{
    const QString target = path();
    // With the trash option "/a/b.txt" is moved, but "/Trash/b.txt" is already there and is
    // treated as a real delete by the branches below.
    const bool toTrash = options().contains(kQVOperationOptionTrash) && !isChildOfPath(target, kTrashFolder);
    const bool backup = isBackupMode();
    // The remaining latest version is asked for before the snapshot is held.
    QVariantMap remaining;
    if (!toTrash && backup && deleteType == kQVDeleteTypeLast)
        server()->fileExistsAtPathAdditionalInfo(target, &remaining);
    if (!delegate())
        return;
    delegate()->performBlockWithRemoteSnapshot([&](DirSnapshot* snapshot) {
        if (!snapshot)
            return;
        if (toTrash) {
            // The location named by the server is used when there is one. Without it "/a/b.txt" is
            // taken to be "/Trash/b.txt", unless that entry exists: then the new name can't be
            // told, and the item is just removed from its old place.
            const QString inTrash = kTrashFolder + QLatin1Char('/') + lastComponentOf(target);
            if (!trashedPath.isEmpty())
                snapshot->moveItemAtPath(target, trashedPath);
            else if (!snapshot->attributesOfItemAtPath(inTrash).isEmpty())
                snapshot->removeItemAtPath(target);
            else
                snapshot->moveItemAtPath(target, inTrash);
        } else if (lastComponentOf(target) == kFolderContents) {
            const QString folder = parentFolderOf(target);
            const QVariantMap attributes = snapshot->attributesOfItemAtPath(folder);
            snapshot->removeItemAtPath(folder);
            snapshot->addItemAtPath(folder, attributes);
        } else if (!backup || deleteType == kQVDeleteTypeAll) {
            snapshot->removeItemAtPath(target);
        } else if (deleteType == kQVDeleteTypeLast) {
            // The old entry goes first, then the version that is now the latest takes its place.
            // If none remains, the path stays removed.
            snapshot->removeItemAtPath(target);
            if (!remaining.isEmpty())
                snapshot->addItemAtPath(target, remaining);
        }
        // Deleted versions and items marked as deleted stay listed.
    });
}

// ---- Restore, undelete, rename -------------------------------------------------------------

void QVSyncOperation::performRestore()
{
    if (direction() != kDirectionUpload) {
        endUnserved("performRestore");
        return;
    }
    enqueue(delegate() ? delegate()->queueForUpload() : nullptr, [this] {
        // The server decides where the item goes back to, so the snapshot move uses the path it
        // returned.
        QString restoredTo;
        const bool restored = server() && server()->restoreFile(path(), &restoredTo);
        setSuccessful(restored);
        if (restored) {
            setAdditionalPath(restoredTo);
            moveItemInRemoteSnapshot(path(), restoredTo);
        }
        finishedExecuting();
    });
}

void QVSyncOperation::unmakrFromDelete()
{
    if (direction() != kDirectionDownload) {
        endUnserved("unmakrFromDelete");
        return;
    }
    enqueue(delegate() ? delegate()->queueForDownload() : nullptr, [this] {
        const std::shared_ptr<QSSServer> remote = server();
        QVariantMap info;
        const bool unmarked = remote && remote->unmarkFromDelete(path(), additionalPath(), &info);
        setSuccessful(unmarked);
        if (unmarked) {
            // Merged into the existing user info, whereas marking as deleted replaces it.
            mergeUserInfo(info);
            QVariantMap item;
            remote->fileExistsAtPathAdditionalInfo(path(), &item);
            // A folder comes back with a listing of its own, which is fetched and added as a
            // partial snapshot; for a file its attributes are enough. If the server returns
            // neither, the snapshot stays as it is and the operation still counts as successful.
            if (QVLocalFiles::isDirectory(item)) {
                if (const std::unique_ptr<DirSnapshot> folder = remote->snapshotForPath(path(), {}))
                    addPartialSnapToRemoteSnapshot(*folder, path());
            } else if (!item.isEmpty()) {
                addItemToRemoteSnapshot(path(), item);
            }
        }
        finishedExecuting();
    });
}

void QVSyncOperation::performRename()
{
    enqueue(delegate() ? delegate()->queueForUpload() : nullptr, [this] { renameBlock(); });
}

// Moves path() to additionalPath() on the server. A missing source fails, and an existing
// destination is either taken as this same rename already done or handled as a conflict.
void QVSyncOperation::renameBlock()
{
    const QVariantMap source = attributeOfRemoteFile(path());
    if (source.isEmpty()) {
        QV_LOG("Error renaming or moving remote file or directory %s in %s\nError %s", qPrintable(path()),
               qPrintable(additionalPath()), "Source file doesn't exist");
        fail();
        finishedExecuting();
        return;
    }
    const QVariantMap destination = attributeOfRemoteFile(additionalPath());
    if (!destination.isEmpty()) {
        // Whole seconds are compared, so 12:00:05.2 and 12:00:05.9 count as the same file and no
        // move is sent.
        if (wholeSecondsOf(destination.value(NSFileModificationDate)) ==
            wholeSecondsOf(source.value(NSFileModificationDate))) {
            // Already renamed (the change came back from the server).
            setSuccessful(true);
            finishedExecuting();
            return;
        }
        QV_LOG("Confict renaming or moving remote file or directory %s in %s\nWarning: %s", qPrintable(path()),
               qPrintable(additionalPath()), "Destination file already exist");
        resolveConflict();
        if (preferredConfilctReolutionMode() == kConflictModeKeepBoth)
            checkDestinationFile();
        // Checked after the conflict handling, so that a cancellation made by then stops the move
        // before it reaches the server.
        if (isCancelled()) {
            fail();
            finishedExecuting();
            return;
        }
    }
    // additionalPath() is read again here, so a destination changed during the conflict handling
    // is the one used.
    const bool moved = server() && server()->moveItemAtPath(path(), additionalPath());
    setSuccessful(moved);
    if (moved) {
        moveItemInRemoteSnapshot(path(), additionalPath());
    } else {
        QV_LOG("Error renaming or moving remote file or directory %s in %s\nError %s", qPrintable(path()),
               qPrintable(additionalPath()), "(null)");
    }
    finishedExecuting();
}
