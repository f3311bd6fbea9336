// Synchronisation of one path (type 1): what has to move and in which
// direction for a file, a folder or a symbolic link, and the backup-mode
// upload of one item.
#include "core/sync/QVSyncItemJob.h"

#include "core/sync/QVDownloadJob.h"
#include "core/sync/QVFolderPass.h"
#include "core/sync/QVNewFolderJob.h"
#include "core/sync/QVUploadJob.h"

#include "core/sync/LIFOOperationQueue.h"
#include "core/sync/QVLocalFiles.h"
#include "core/sync/QVRefusedUploads.h"
#include "core/util/FileUtilities.h"
#include "platform/log/Log.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace {

// The server keeps whole seconds, local file systems finer times: times
// compare at the precision both sides hold.
qint64 secondsOf(const QVariantMap& attributes)
{
    return attributes.value(NSFileModificationDate).toDateTime().toSecsSinceEpoch();
}

} // namespace

void QVSyncItemJob::performSync()
{
    if (m_op.isCancelled()) {
        m_op.fail();
        m_op.finishedExecuting();
        return;
    }
    platform::Error error;
    if (!m_op.checkSourceFile(&error)) {
        QV_LOG("Error in %s syncing of %s in %s\nError:%s\n%s",
               m_op.direction() == kDirectionUpload ? "remote" : "local",
               qPrintable(m_op.path()), qPrintable(m_op.additionalPath()), "Source file doesn't exist",
               qPrintable(error.description()));
        m_op.fail(error);
        m_op.finishedExecuting();
        return;
    }
    if (m_op.direction() == kDirectionUpload && passOverUnsendable())
        return;
    m_op.checkDestinationFile();
    const QVariantMap destination = m_op.destinationFileInfo();
    if (!destination.isEmpty() &&
        destination.value(NSFileType).toString() != m_op.sourceFileInfo().value(NSFileType).toString()) {
        QV_LOG("Error in %s syncing of %s in %s\nError:%s", m_op.direction() == kDirectionUpload ? "remote" : "local",
               qPrintable(m_op.path()), qPrintable(m_op.additionalPath()),
               "Destination file already exist and has a different type from source file!!!");
        if (!resolveTypeClash())
            return;
    }
    if (QVLocalFiles::isDirectory(m_op.sourceFileInfo()))
        syncFolder();
    else
        syncFile();
}

bool QVSyncItemJob::resolveTypeClash()
{
    const bool destinationOlder = secondsOf(m_op.destinationFileInfo()) < secondsOf(m_op.sourceFileInfo());
    if (destinationOlder || m_op.isBackupMode()) {
        if (!removeDestinationItem()) {
            QV_LOG("Error removing original file!");
            m_op.fail();
            m_op.finishedExecuting();
            return false;
        }
        m_op.setDestinationFileInfo({});
        return true;
    }
    // The destination is newer and wins. The source is set aside under a
    // keep-both name on its own side rather than deleted, so its data stays
    // until the next pass has carried it over too.
    if (!moveSourceAside()) {
        QV_LOG("Error removing original file!");
        m_op.fail();
        m_op.finishedExecuting();
        return false;
    }
    Ptr reverse = m_op.copy();
    reverse->setDirection(m_op.direction() == kDirectionDownload ? kDirectionUpload : kDirectionDownload);
    reverse->setPath(m_op.additionalPath());
    reverse->setAdditionalPath(m_op.path());
    reverse->start();
    m_op.setSuccessful(true);
    m_op.finishedExecuting();
    return false;
}

bool QVSyncItemJob::removeDestinationItem()
{
    const QString destination = m_op.additionalPath();
    if (m_op.direction() == kDirectionDownload) {
        const auto marks = markOwnWrite(destination);
        return confineLocalWrite(destination) && QVLocalFiles::removeItemAtPath(destination);
    }
    const bool removed =
        m_op.server() && m_op.server()->deleteFileWithDeleteType(destination, kQVDeleteTypeMarkAsDeleted, {}, nullptr);
    if (removed)
        m_op.removeItemInRemoteSnapshot(destination);
    return removed;
}

bool QVSyncItemJob::moveSourceAside()
{
    const QString source = m_op.path();
    const bool sourceIsLocal = m_op.direction() == kDirectionUpload;
    QString aside;
    for (qint32 iteration = 1;; ++iteration) {
        // The engine is held for the name only, not for the server's answer.
        aside.clear();
        if (const auto owner = m_op.delegate())
            aside = owner->alternativeFilename(source, iteration);
        if (aside.isEmpty())
            return false;
        const bool taken = sourceIsLocal ? QVLocalFiles::itemExists(aside) : m_op.server()->fileExistsAtPath(aside);
        if (!taken)
            break;
    }
    QV_LOG("Keeping %s as %s", qPrintable(source), qPrintable(aside));
    if (sourceIsLocal)
        return ::rename(QFile::encodeName(source).constData(), QFile::encodeName(aside).constData()) == 0;
    if (!m_op.server()->moveItemAtPath(source, aside))
        return false;
    m_op.moveItemInRemoteSnapshot(source, aside);
    return true;
}

void QVSyncItemJob::syncFolder()
{
    if (m_op.options().value(kQVOperationOptionGzipped).toBool() || checkForGZipUpload()) {
        m_op.setTakingSnapshot(false);
        job<QVUploadJob>().performUpload(true);
        return;
    }
    m_op.setSuccessful(true);
    if (m_op.parentOperation()) {
        m_op.setTakingSnapshot(false);
        job<QVNewFolderJob>().performCreateDirectory(m_op.additionalPath());
        return;
    }
    const std::optional<bool> changed = job<QVFolderPass>().scheduleSubOperations();
    if (changed.value_or(false))
        m_op.finishedExecuting(); // ends with its last child
    else if (!m_op.destinationFileInfo().isEmpty() || job<QVFolderPass>().wentOnBothSides())
        m_op.finishedExecuting();
    else
        job<QVNewFolderJob>().performCreateDirectory(m_op.additionalPath());
}

// The remote snapshot follows the server's change list a little late: before
// an upload replaces a remote file, the server is asked for that file, so a
// change another computer made meanwhile is a conflict, never overwritten.
void QVSyncItemJob::refreshRemoteDestination()
{
    const std::shared_ptr<QSSServer> remote = m_op.server();
    QVariantMap current;
    if (!remote || m_op.direction() != kDirectionUpload || m_op.isBackupMode())
        return;
    if (remote->fileExistsAtPathAdditionalInfo(m_op.additionalPath(), &current) &&
        current.contains(NSFileModificationDate))
        m_op.setDestinationFileInfo(current);
    else if (m_op.options().value(kQVOperationOptionFreshRemotePart).toBool())
        // Sent because the server let go of the item (deleted or moved it in
        // a race): the cached snapshot may still hold it, the server does not.
        m_op.setDestinationFileInfo({});
}

void QVSyncItemJob::syncFile()
{
    m_op.setTakingSnapshot(false);
    if (m_op.direction() != kDirectionUpload || m_op.isBackupMode() || !m_op.server()) {
        decideFile();
        return;
    }
    // Asked for ahead, in a place of the check queue, while the uploads before
    // it are sent. That place is held until the upload's own place is taken:
    // no more answers wait for an upload place than there are check places.
    enqueueHoldingPlace(&QVOperationScheduling::queueForUploadCheck,
                        [this](const std::shared_ptr<QVPlaceHoldingOperation::Hold>& hold) {
                            refreshRemoteDestination();
                            m_destinationAskedAt = std::chrono::steady_clock::now();
                            enqueue(&QVOperationScheduling::queueForUpload, [this, hold] {
                                hold->release();
                                decideFileInUploadPlace();
                            }, Start::NotYet);
                        });
}

void QVSyncItemJob::decideFileInUploadPlace()
{
    m_inUploadSlot = true;
    decideFile();
}

bool QVSyncItemJob::takeFreshDestinationAnswer()
{
    const std::optional<std::chrono::steady_clock::time_point> asked = std::exchange(m_destinationAskedAt, std::nullopt);
    return asked && std::chrono::steady_clock::now() - *asked < kDestinationAnswerLife;
}

void QVSyncItemJob::decideFile()
{
    // An answer asked for ahead counts only while it is young; one that waited
    // longer (a pause, large files ahead of it) is asked for again.
    if (!takeFreshDestinationAnswer())
        refreshRemoteDestination();
    const QVariantMap source = m_op.sourceFileInfo();
    const QVariantMap destination = m_op.destinationFileInfo();
    if (QVLocalFiles::isSymbolicLink(source)) {
        if (m_op.direction() == kDirectionUpload)
            enqueue(&QVOperationScheduling::queueForUpload,
                    [&upload = job<QVUploadJob>()] { upload.uploadSymbolicLinkBlock(true); });
        else
            enqueue(&QVOperationScheduling::queueForDownload,
                    [&download = job<QVDownloadJob>()] { download.downloadSymbolicLinkBlock(); });
        return;
    }
    if (destination.isEmpty()) {
        if (m_op.direction() == kDirectionDownload && m_op.options().value(kQVOperationOptionReplaceOnly).toBool())
            endAsNoOp(true);
        else
            transferFile();
        return;
    }
    if (isUnchanged(source, destination) && (m_op.isBackupMode() || digestsAgree())) {
        endAsNoOp(true);
        return;
    }
    if (m_op.isBackupMode()) {
        transferFile();
        return;
    }
    const SyncDecision decision = decideChangedFile(source, destination);
    if (decision == SyncDecision::FetchServerCopy)
        fetchServerCopy();
    else if (decision == SyncDecision::SendLocalCopy)
        sendLocalCopy();
    if (decision == SyncDecision::Skip || decision == SyncDecision::FetchServerCopy
        || decision == SyncDecision::SendLocalCopy)
        endAsNoOp(true);
    else if (decision == SyncDecision::Cancelled)
        endAsNoOp(false);
    else
        transferFile();
}

bool QVSyncItemJob::isUnchanged(const QVariantMap& source, const QVariantMap& destination)
{
    return secondsOf(source) == secondsOf(destination) &&
           source.value(NSFileSize).toLongLong() == destination.value(NSFileSize).toLongLong();
}

// Two files of one size and one second (made in the same second on two
// computers, or copied over with the old time kept) differ only in their
// contents: the digests decide. The server gives a digest for every file it
// holds, so none is either its word that it no longer holds the file (the
// other computer deleted it since the cached tree was patched) or no answer
// at all (an outage, perhaps over by the next question): neither vouches for
// the file, and the transfer goes on, to meet the outage and wait, where
// taking the files for alike would record an edit here as sent.
bool QVSyncItemJob::digestsAgree()
{
    const bool upload = m_op.direction() == kDirectionUpload;
    const QString localPath = upload ? m_op.path() : m_op.additionalPath();
    const QString remotePath = upload ? m_op.additionalPath() : m_op.path();
    const std::shared_ptr<QSSServer> remote = m_op.server();
    const QString local = sha1EncodeFileAtPath(localPath);
    if (!remote || local.isEmpty())
        return true;
    const QString server = remote->sha1WithFileAtPath(remotePath);
    if (server.isEmpty()) {
        QV_LOG("%s has no digest on the server to compare with", qPrintable(remotePath));
        return false;
    }
    const bool agree = local.compare(server, Qt::CaseInsensitive) == 0;
    if (!agree)
        QV_LOG("%s and %s have one size and time but other contents", qPrintable(localPath), qPrintable(remotePath));
    return agree;
}

// A local file of the time the last transfer left has its contents of then
// only when the stored digest says so: an edit that put the old time back
// (cp -p, rsync -t), or one made while the service was not running, would
// otherwise be downloaded over. Without a stored digest the time decides.
bool QVSyncItemJob::isAsLastTransferred(const QString& localPath)
{
    return matchesLastTransfer(localPath).value_or(true);
}

// Whether the contents are those of the last transfer; nothing without a stored digest.
std::optional<bool> QVSyncItemJob::matchesLastTransfer(const QString& localPath)
{
    QString digest;
    if (const auto owner = m_op.delegate())
        digest = owner->digestOfFile(localPath);
    if (digest.isEmpty())
        return std::nullopt;
    if (sha1EncodeFileAtPath(localPath).compare(digest, Qt::CaseInsensitive) == 0)
        return true;
    QV_LOG("%s has the time of its last transfer but other contents", qPrintable(localPath));
    return false;
}

QVSyncItemJob::SyncDecision QVSyncItemJob::decideChangedFile(const QVariantMap& source,
                                                                 const QVariantMap& destination)
{
    const bool upload = m_op.direction() == kDirectionUpload;
    const QString remotePath = upload ? m_op.additionalPath() : m_op.path();
    const QString localPath = upload ? m_op.path() : m_op.additionalPath();
    const qint64 sourceTime = secondsOf(source);
    const qint64 destinationTime = secondsOf(destination);
    // An upload's destination is the remote file as the server has it now.
    const qint64 remoteTime = upload ? secondsOf(destination) : secondsOf(m_op.attributeOfRemoteFile(remotePath));
    qint64 storedTime = 0;
    if (const auto owner = m_op.delegate())
        storedTime = static_cast<qint64>(owner->mtimeOfFile(localPath));
    // The destination is as the last transfer left it: only the source changed.
    if (storedTime == destinationTime && (upload || isAsLastTransferred(localPath)))
        return SyncDecision::Transfer;
    // Only this computer's copy changed: a download has nothing new to bring,
    // and the local change goes up by its own upload. An edit that kept the
    // time of the last transfer (the stored digest told it above) may have
    // no upload coming: one that missed its file's move, say, is not sent by
    // any later event. It is sent from here.
    if (!upload && remoteTime == storedTime)
        return storedTime == destinationTime ? SyncDecision::SendLocalCopy : SyncDecision::Skip;
    // Only the server's copy changed: an upload has nothing new to send (a
    // folder sent again after a rename, say), and must not put this older
    // copy over the other computer's edit; the server's copy comes down. Only
    // the stored digest tells that nothing changed here: an edit that kept
    // the size and time would be lost under the download. Without one the
    // upload only leaves the server's copy alone.
    if (upload && sourceTime == storedTime) {
        const std::optional<bool> asTransferred = matchesLastTransfer(localPath);
        if (asTransferred.value_or(true))
            return asTransferred ? SyncDecision::FetchServerCopy : SyncDecision::Skip;
    }
    if (remoteTime == storedTime) {
        const bool keepNewer = m_op.preferredConfilctReolutionMode() == kConflictModeNewerWins;
        return sourceTime < destinationTime && keepNewer ? SyncDecision::Skip : SyncDecision::Transfer;
    }
    // Both sides changed since the last transfer.
    m_op.resolveConflict();
    if (m_op.preferredConfilctReolutionMode() == kConflictModeKeepBoth)
        m_op.checkDestinationFile();
    return m_op.isCancelled() ? SyncDecision::Cancelled : SyncDecision::Transfer;
}

// The change list brings the other computer's edit down as a rule, but not
// when it was read while the file had no place here (its folder renamed here,
// the rename not yet on the server): nothing else would. Where the list did
// bring it, this download finds the two alike and ends there.
void QVSyncItemJob::fetchServerCopy()
{
    QV_LOG("%s is as its last transfer left it and the server has another copy since: that comes down",
           qPrintable(m_op.path()));
    scheduleOtherWay(kDirectionDownload, {{kQVOperationOptionReplaceOnly, true}});
}

void QVSyncItemJob::sendLocalCopy()
{
    QV_LOG("%s was edited here keeping the time of its last transfer: the edit goes up", qPrintable(m_op.additionalPath()));
    scheduleOtherWay(kDirectionUpload, {});
}

// A sync of the same file in the given direction: this operation's
// destination is its source.
void QVSyncItemJob::scheduleOtherWay(qint32 direction, const QVariantMap& options)
{
    const auto owner = m_op.delegate();
    if (!owner)
        return;
    owner->scheduleSync(QVSyncOperation::createSync(direction, m_op.additionalPath(), m_op.path(), options));
}

void QVSyncItemJob::endAsNoOp(bool successful)
{
    m_op.setSuccessful(successful);
    m_op.replaceUserInfo({{kQVOperationNoOp, true}});
    m_op.finishedExecuting();
}

void QVSyncItemJob::transferFile()
{
    if (m_op.direction() == kDirectionUpload)
        job<QVUploadJob>().performUpload(false, m_inUploadSlot);
    else
        job<QVDownloadJob>().startFileDownload();
}

void QVSyncItemJob::performBackupUpload()
{
    if (m_op.isCancelled()) {
        m_op.fail();
        m_op.finishedExecuting();
        return;
    }
    platform::Error error;
    const QVariantMap source = QVLocalFiles::attributesOfItemAtPath(m_op.path(), &error);
    m_op.setSourceFileInfo(source);
    if (source.isEmpty()) {
        m_op.fail(error);
        m_op.finishedExecuting();
        return;
    }
    if (passOverUnsendable())
        return;
    m_op.checkDestinationFile();
    m_op.setTakingSnapshot(false);
    if (QVLocalFiles::isDirectory(source)) {
        m_op.setSuccessful(true);
        job<QVNewFolderJob>().performCreateDirectory(m_op.additionalPath());
    } else if (QVLocalFiles::isSymbolicLink(source)) {
        // The server stores the link's text and never follows it: a link is kept
        // whatever it points to, inside the backup or not.
        enqueue(&QVOperationScheduling::queueForUpload,
                [&upload = job<QVUploadJob>()] { upload.uploadSymbolicLinkBlock(false); });
    } else {
        job<QVUploadJob>().performUpload(false);
    }
}

bool QVSyncItemJob::passOverUnsendable()
{
    const bool tooLong = m_op.additionalPath().toUtf8().size() > QVSyncOperation::kServerPathLimit;
    QString reason;
    if (m_op.sourceFileInfo().value(NSFileType).toString() == NSFileTypeUnknown)
        reason = QStringLiteral("a fifo, socket or device file has no contents to back up");
    else if (tooLong)
        reason = QStringLiteral("the path is longer than the server allows");
    if (reason.isEmpty())
        return false;
    // Said once for the item as it is, not on every pass.
    if (const auto owner = m_op.delegate()) {
        QVRefusedUploads* skipped = owner->refusedUploads();
        if (!skipped || !skipped->refusalOf(m_op.path(), m_op.sourceFileInfo())) {
            QV_LOG("Skipping %s: %s", qPrintable(m_op.path()), qPrintable(reason));
            if (skipped)
                skipped->refuse(m_op.path(), m_op.sourceFileInfo(), reason);
        }
    }
    m_op.setTakingSnapshot(false);
    if (!tooLong || !m_op.isBackupMode()) {
        endAsNoOp(true);
        return true;
    }
    // An item left out of the backup: the user is told why.
    m_op.fail(platform::Error(kQVSyncOperationErrorDomain, kQVSyncOperationErrorRefused, reason));
    m_op.markSetAside();
    m_op.finishedExecuting();
    return true;
}
