// Synchronisation of one path (type 1): what has to move and in which
// direction for a file, a folder or a symbolic link, the backup-mode upload
// of one item, and the symbolic-link blocks.
#include "core/sync/QVSyncOperation.h"

#include "core/sync/LIFOOperationQueue.h"
#include "core/sync/QVLocalFiles.h"
#include "core/util/FileUtilities.h"
#include "platform/log/Log.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace {

// The longest remote path the server stores, in bytes.

// The server keeps whole seconds, local file systems finer times: times
// compare at the precision both sides hold.
qint64 secondsOf(const QVariantMap& attributes)
{
    return attributes.value(NSFileModificationDate).toDateTime().toSecsSinceEpoch();
}

// Returns the link's text without following it. A null string means the link could not be read.
QString readLinkTarget(const QString& linkPath)
{
    QByteArray buffer(4096, '\0');
    const ssize_t length = ::readlink(QFile::encodeName(linkPath).constData(), buffer.data(), buffer.size());
    // readlink() adds no terminating zero and reports how many bytes it wrote, so the buffer is
    // cut to that length before decoding.
    return length < 0 ? QString() : QFile::decodeName(buffer.left(length));
}

} // namespace

// Fills in the source and destination information, clears obstacles and then hands over to
// syncFolder() or syncFile(). Each path must end the operation exactly once: the early failures
// here do it themselves, while passOverUnsendable() and resolveTypeClash() have already done it
// when they make this method return.
void QVSyncOperation::performSync()
{
    if (isCancelled()) {
        fail();
        finishedExecuting();
        return;
    }
    platform::Error error;
    // This must come first, because it stores the source information that the checks below and the
    // transfer read.
    if (!checkSourceFile(&error)) {
        QV_LOG("Error in %s syncing of %s in %s\nError:%s\n%s", direction() == kDirectionUpload ? "remote" : "local",
               qPrintable(path()), qPrintable(additionalPath()), "Source file doesn't exist",
               qPrintable(error.description()));
        fail(error);
        finishedExecuting();
        return;
    }
    if (direction() == kDirectionUpload && passOverUnsendable())
        return;
    // The result is ignored on purpose: a missing destination is the ordinary case of a new item
    // and shows later as empty information.
    checkDestinationFile();
    const QVariantMap destination = destinationFileInfo();
    if (!destination.isEmpty() &&
        destination.value(NSFileType).toString() != sourceFileInfo().value(NSFileType).toString()) {
        QV_LOG("Error in %s syncing of %s in %s\nError:%s", direction() == kDirectionUpload ? "remote" : "local",
               qPrintable(path()), qPrintable(additionalPath()),
               "Destination file already exist and has a different type from source file!!!");
        if (!resolveTypeClash())
            return;
    }
    if (QVLocalFiles::isDirectory(sourceFileInfo()))
        syncFolder();
    else
        syncFile();
}

// Returns true when the destination is out of the way and the sync may go on, false when the
// operation has already ended. With a source of second 100, a destination of second 90 is removed;
// one of second 100 is not older, so outside backup mode the source gives way instead.
bool QVSyncOperation::resolveTypeClash()
{
    const bool destinationOlder = secondsOf(destinationFileInfo()) < secondsOf(sourceFileInfo());
    if (destinationOlder || isBackupMode()) {
        if (!removeDestinationItem()) {
            QV_LOG("Error removing original file!");
            fail();
            finishedExecuting();
            return false;
        }
        // The item is gone, so its old information must not take part in the later comparisons;
        // empty information leads to a plain transfer or a new folder.
        setDestinationFileInfo({});
        return true;
    }
    // The destination is newer and wins. The source is set aside under a
    // keep-both name on its own side rather than deleted, so its data stays
    // until the next pass has carried it over too.
    if (!moveSourceAside()) {
        QV_LOG("Error removing original file!");
        fail();
        finishedExecuting();
        return false;
    }
    // The copy runs with direction and paths swapped: an upload of L to R becomes a download of R
    // to L, into the place moveSourceAside() has just freed.
    Ptr reverse = copy();
    reverse->setDirection(direction() == kDirectionDownload ? kDirectionUpload : kDirectionDownload);
    reverse->setPath(additionalPath());
    reverse->setAdditionalPath(path());
    reverse->start();
    setSuccessful(true);
    finishedExecuting();
    return false;
}

bool QVSyncOperation::removeDestinationItem()
{
    const QString destination = additionalPath();
    if (direction() == kDirectionDownload) {
        // The marks are held in a variable so that they last until the removal is over, and the
        // confinement check stands first so that nothing is removed when it says no.
        const auto marks = markOwnWrite(destination);
        return confineLocalWrite(destination) && QVLocalFiles::removeItemAtPath(destination);
    }
    const bool removed =
        server() && server()->deleteFileWithDeleteType(destination, kQVDeleteTypeMarkAsDeleted, {}, nullptr);
    // The cached snapshot follows only a deletion the server confirmed; otherwise it would hide an
    // item that still exists.
    if (removed)
        removeItemInRemoteSnapshot(destination);
    return removed;
}

bool QVSyncOperation::moveSourceAside()
{
    _QVSyncOperationDelegate* owner = delegate();
    const QString source = path();
    if (!owner)
        return false;
    const bool sourceIsLocal = direction() == kDirectionUpload;
    QString aside;
    // Tries the names for 1, 2, 3 and so on until one is free on the source's own side. An empty
    // name also ends the loop and is reported as failure below. The search matters because
    // rename() silently replaces an existing file.
    for (qint32 iteration = 1;; ++iteration) {
        aside = owner->alternativeFilename(source, iteration);
        const bool taken = sourceIsLocal ? QVLocalFiles::itemExists(aside) : server()->fileExistsAtPath(aside);
        if (aside.isEmpty() || !taken)
            break;
    }
    if (aside.isEmpty())
        return false;
    QV_LOG("Keeping %s as %s", qPrintable(source), qPrintable(aside));
    if (sourceIsLocal)
        return ::rename(QFile::encodeName(source).constData(), QFile::encodeName(aside).constData()) == 0;
    if (!server()->moveItemAtPath(source, aside))
        return false;
    // Keeps the cached remote snapshot in step with the move, since later look-ups of remote files
    // read it.
    moveItemInRemoteSnapshot(source, aside);
    return true;
}

void QVSyncOperation::syncFolder()
{
    if (options().value(kQVOperationOptionGzipped).toBool() || checkForGZipUpload()) {
        setTakingSnapshot(false);
        performUpload(true);
        return;
    }
    setSuccessful(true);
    // An operation with a parent creates just its own folder; only a top-level operation goes on
    // to schedule the folder's contents.
    if (parentOperation()) {
        setTakingSnapshot(false);
        performCreateDirectory(additionalPath());
        return;
    }
    // No value and false are treated alike: without scheduled children, an existing destination
    // ends the operation and a missing one is created, so that an empty folder is carried over
    // too.
    const std::optional<bool> changed = scheduleSubOperations();
    if (changed.value_or(false))
        finishedExecuting(); // ends with its last child
    else if (!destinationFileInfo().isEmpty())
        finishedExecuting();
    else
        performCreateDirectory(additionalPath());
}

// The remote snapshot follows the server's change list a little late: before
// an upload replaces a remote file, the server is asked for that file, so a
// change another computer made meanwhile is a conflict, never overwritten.
void QVSyncOperation::refreshRemoteDestination()
{
    const std::shared_ptr<QSSServer> remote = server();
    QVariantMap current;
    if (!remote || direction() != kDirectionUpload || isBackupMode())
        return;
    // Only an answer that carries a modification date replaces what checkDestinationFile() stored.
    // If the server has no such file or gives no date, the earlier information stays.
    if (remote->fileExistsAtPathAdditionalInfo(additionalPath(), &current) && current.contains(NSFileModificationDate))
        setDestinationFileInfo(current);
}

void QVSyncOperation::syncFile()
{
    setTakingSnapshot(false);
    // Must run before the destination information is copied below, or the comparison and the
    // conflict decision would work on the older state.
    refreshRemoteDestination();
    const QVariantMap source = sourceFileInfo();
    const QVariantMap destination = destinationFileInfo();
    _QVSyncOperationDelegate* owner = delegate();
    // Links branch off before any comparison of time and size, so a link is made anew on each pass
    // through here, on the queue of its direction.
    if (QVLocalFiles::isSymbolicLink(source)) {
        if (direction() == kDirectionUpload)
            enqueue(owner ? owner->queueForUpload() : nullptr, [this] { uploadSymbolicLinkBlock(true); });
        else
            enqueue(owner ? owner->queueForDownload() : nullptr, [this] { downloadSymbolicLinkBlock(); });
        return;
    }
    if (destination.isEmpty()) {
        transferFile();
        return;
    }
    if (isUnchanged(source, destination)) {
        endAsNoOp(true);
        return;
    }
    // In backup mode the source wins over a differing destination, without a conflict decision.
    if (isBackupMode()) {
        transferFile();
        return;
    }
    const SyncDecision decision = decideChangedFile(source, destination);
    if (decision == SyncDecision::Skip)
        endAsNoOp(true);
    else if (decision == SyncDecision::Cancelled)
        endAsNoOp(false);
    else
        transferFile();
}

// Both values must agree. A file that grows from 10 to 12 bytes within the same second is still
// seen as changed, by its size.
bool QVSyncOperation::isUnchanged(const QVariantMap& source, const QVariantMap& destination)
{
    return secondsOf(source) == secondsOf(destination) &&
           source.value(NSFileSize).toLongLong() == destination.value(NSFileSize).toLongLong();
}

// Compares both sides with the time stored at the last transfer to tell which of them changed.
// With a stored time of 100, an upload that finds the remote file at 100 transfers; a download
// that finds the local file at 120 and the remote one at 100 skips; local 120 and remote 110 is a
// conflict.
QVSyncOperation::SyncDecision QVSyncOperation::decideChangedFile(const QVariantMap& source,
                                                                 const QVariantMap& destination)
{
    const bool upload = direction() == kDirectionUpload;
    const QString remotePath = upload ? additionalPath() : path();
    const QString localPath = upload ? path() : additionalPath();
    const qint64 sourceTime = secondsOf(source);
    const qint64 destinationTime = secondsOf(destination);
    // An upload's destination is the remote file as the server has it now.
    const qint64 remoteTime = upload ? secondsOf(destination) : secondsOf(attributeOfRemoteFile(remotePath));
    // Looked up by the local path in both directions. Without a delegate it is 0, so a file with a
    // later date counts as changed.
    const qint64 storedTime = delegate() ? static_cast<qint64>(delegate()->mtimeOfFile(localPath)) : 0;
    // The destination is as the last transfer left it: only the source changed.
    if (storedTime == destinationTime)
        return SyncDecision::Transfer;
    // Only this computer's copy changed: a download has nothing new to bring,
    // and the local change goes up by its own upload.
    if (!upload && remoteTime == storedTime)
        return SyncDecision::Skip;
    if (remoteTime == storedTime) {
        const bool keepNewer = preferredConfilctReolutionMode() == kConflictModeNewerWins;
        return sourceTime < destinationTime && keepNewer ? SyncDecision::Skip : SyncDecision::Transfer;
    }
    // Both sides changed since the last transfer.
    resolveConflict();
    // The destination is read again, because what was known of it before the conflict was resolved
    // may no longer hold.
    if (preferredConfilctReolutionMode() == kConflictModeKeepBoth)
        checkDestinationFile();
    // The operation may have been cancelled while the conflict was being resolved; it then ends
    // without success and nothing is transferred.
    return isCancelled() ? SyncDecision::Cancelled : SyncDecision::Transfer;
}

// Ends the operation without a transfer. The result and the no-op mark are set before
// finishedExecuting(), so that both are in place when the operation ends.
void QVSyncOperation::endAsNoOp(bool successful)
{
    setSuccessful(successful);
    replaceUserInfo({{kQVOperationNoOp, true}});
    finishedExecuting();
}

void QVSyncOperation::transferFile()
{
    if (direction() == kDirectionUpload)
        performUpload(false);
    else
        startFileDownload();
}

// Uploads one item without comparing times or looking for conflicts. An unchanged file is still
// queued; uploadBlock() then compares digests and sends nothing if the server holds the same
// content. A folder is only created, its contents are not scheduled here.
void QVSyncOperation::performBackupUpload()
{
    if (isCancelled()) {
        fail();
        finishedExecuting();
        return;
    }
    platform::Error error;
    const QVariantMap source = QVLocalFiles::attributesOfItemAtPath(path(), &error);
    // Stored before the checks, because passOverUnsendable() judges the item by this information.
    setSourceFileInfo(source);
    if (source.isEmpty()) {
        fail(error);
        finishedExecuting();
        return;
    }
    if (passOverUnsendable())
        return;
    checkDestinationFile();
    setTakingSnapshot(false);
    if (QVLocalFiles::isDirectory(source)) {
        setSuccessful(true);
        performCreateDirectory(additionalPath());
    } else if (QVLocalFiles::isSymbolicLink(source)) {
        // The server stores the link's text and never follows it: a link is kept
        // whatever it points to, inside the backup or not.
        enqueue(delegate() ? delegate()->queueForUpload() : nullptr, [this] { uploadSymbolicLinkBlock(false); });
    } else {
        performUpload(false);
    }
}

// Returns true when it has ended the operation, so the caller must return at once. Such an item
// counts as a success without a transfer. The path is measured in UTF-8 bytes, not characters: 600
// letters "é" take 1200 bytes. A path of exactly the limit is still sent.
bool QVSyncOperation::passOverUnsendable()
{
    const char* reason = nullptr;
    if (sourceFileInfo().value(NSFileType).toString() == NSFileTypeUnknown)
        reason = "a fifo, socket or device file has no contents to back up";
    else if (additionalPath().toUtf8().size() > kServerPathLimit)
        reason = "the path is longer than the server allows";
    if (!reason)
        return false;
    QV_LOG("Skipping %s: %s", qPrintable(path()), reason);
    setTakingSnapshot(false);
    endAsNoOp(true);
    return true;
}

// ---- Symbolic links ------------------------------------------------------------------------

void QVSyncOperation::uploadSymbolicLinkBlock(bool replaceDestination)
{
    const std::shared_ptr<QSSServer> remote = server();
    // syncFile() asks for the replacement; performBackupUpload() does not, so in backup mode
    // nothing is deleted here.
    if (replaceDestination && !destinationFileInfo().isEmpty())
        remote->deleteFileWithDeleteType(additionalPath(), kQVDeleteTypeAll, {}, nullptr);
    const QString target = readLinkTarget(path());
    const QVariantMap attributes = QVLocalFiles::attributesOfItemAtPath(path());
    const bool created = remote->createSymbolicLinkAtPath(additionalPath(), target, attributes);
    setSuccessful(created);
    if (created) {
        addItemToRemoteSnapshot(additionalPath(), sourceFileInfo());
    } else {
        // Forgetting the link locally lets the next comparison offer it again.
        dropFromFullLocalSnapshot(path());
        const platform::Error error(kQVSyncOperationErrorDomain, EIO,
                                    QStringLiteral("the server did not create the link %1").arg(additionalPath()));
        QV_LOG("Error creating remote symbolic link %s with destination:%s\nError:%s", qPrintable(additionalPath()),
               qPrintable(target), qPrintable(error.description()));
        setLastError(error);
    }
    finishedExecutingSymLink();
}

void QVSyncOperation::downloadSymbolicLinkBlock()
{
    const QString link = additionalPath();
    if (!confineLocalWrite(link)) {
        finishedExecuting();
        return;
    }
    // Held until the method returns, so that the marks cover the removal, the new link and the
    // setting of its date.
    const auto marks = markOwnWrite(link);
    // symlink() never replaces an existing entry but fails with EEXIST, so what stands there has
    // to go first.
    if (QVLocalFiles::itemExists(link))
        QVLocalFiles::removeItemAtPath(link);
    QVariantMap info;
    server()->fileExistsAtPathAdditionalInfo(path(), &info);
    const QString target = info.value(QSSSymlinkDestination).toString();
    const QString folder = QFileInfo(link).path();
    if (!QVLocalFiles::itemExists(folder))
        QVLocalFiles::createDirectoryAtPath(folder);
    // An empty target counts as a failure, and symlink() is not called for it.
    const bool created = !target.isEmpty() &&
                         ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
    setSuccessful(created);
    if (created) {
        QVLocalFiles::setModificationDate(link, info.value(NSFileModificationDate).toDateTime());
    } else {
        const platform::Error error(QVLocalFiles::kErrorDomain, errno,
                                    QStringLiteral("cannot create the link %1").arg(link));
        QV_LOG("Error creating local symbolic link %s with destination:%s\nError:%s", qPrintable(link),
               qPrintable(target), qPrintable(error.description()));
        setLastError(error);
    }
    finishedExecuting();
}
