// Uploads: the upload block (the server's digest, clearing the way, sending
// the file, and the private copy of a file that changes while it is sent),
// files the server refused, and symbolic links.
#include "core/sync/QVUploadJob.h"

#include "core/net/QVClock.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/sync/LIFOOperationQueue.h"
#include "core/sync/QVLocalFiles.h"
#include "core/sync/QVRefusedUploads.h"
#include "core/sync/QVRemoteWayClearer.h"
#include "core/sync/QVUploadJournal.h"
#include "core/util/FileUtilities.h"
#include "core/util/StringAdditions.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <mutex>
#include <signal.h>
#include <unistd.h>

namespace {

// The upload copy and the file it was made from must both fit.
constexpr double kFreeSpaceFactor = 2.0;
constexpr quint64 kFallbackChunkSize = 26214400;
constexpr qint64 kCopyBufferSize = 1 << 20;
// Upload copies carry the process number, so that a later process can tell
// the copies of a process that died from those of one that still runs.
const QString kUploadCopyPrefix = QStringLiteral("temp_upload.");
const QChar kUploadCopySeparator = QLatin1Char('.');

QString parentPathOf(const QString& path)
{
    const QString parent = QFileInfo(standardizedPath(path)).path();
    return parent == QLatin1String(".") ? QString() : parent;
}

// Copies the file's bytes into the (already created, exclusive) descriptor.
bool copyInto(const QString& source, int descriptor)
{
    QFile input(source);
    QFile output;
    if (!input.open(QIODevice::ReadOnly) || !output.open(descriptor, QIODevice::WriteOnly, QFile::AutoCloseHandle))
        return false;
    while (!input.atEnd()) {
        const QByteArray block = input.read(kCopyBufferSize);
        if (block.isEmpty() && input.error() != QFile::NoError)
            return false;
        if (output.write(block) != block.size())
            return false;
    }
    return output.flush();
}

QString uploadCopyPrefixOf(qint64 processId)
{
    return kUploadCopyPrefix + QString::number(processId) + kUploadCopySeparator;
}

// A private copy of the file, or empty when it cannot be made.
QString makeUploadCopy(const QString& source)
{
    QString copyPath;
    const int descriptor = platform::paths::createPrivateTemporaryFile(
        uploadCopyPrefixOf(QCoreApplication::applicationPid()), QString(), &copyPath);
    if (descriptor < 0)
        return {};
    if (!copyInto(source, descriptor)) {
        QFile::remove(copyPath);
        return {};
    }
    return copyPath;
}

QString readLinkTarget(const QString& linkPath)
{
    QByteArray buffer(4096, '\0');
    const ssize_t length = ::readlink(QFile::encodeName(linkPath).constData(), buffer.data(), buffer.size());
    return length < 0 ? QString() : QFile::decodeName(buffer.left(length));
}

bool processRuns(qint64 processId)
{
    return ::kill(pid_t(processId), 0) == 0 || errno == EPERM;
}

// Before this process writes a record or a copy of its own (a test program
// may run both services' engines).
void removeLeftoversOnce(QVUploadJournal::Service service,
                         const std::function<void(const QString& remotePath)>& dropPartUpload)
{
    static std::once_flag copies;
    std::call_once(copies, [] { QVUploadJob::removeOrphanedUploadCopies(); });
    static std::once_flag records[2];
    std::call_once(records[service == QVUploadJournal::Service::Backup ? 0 : 1],
                   [&] { QVUploadJournal::removeStaleRecords(service, dropPartUpload); });
}

} // namespace

void QVUploadJob::removeOrphanedUploadCopies()
{
    const QString folder = platform::paths::privateTemporary();
    if (folder.isEmpty())
        return;
    const QStringList names =
        QDir(folder).entryList({kUploadCopyPrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        bool numeric = false;
        const qint64 owner = name.mid(kUploadCopyPrefix.size()).section(kUploadCopySeparator, 0, 0).toLongLong(&numeric);
        if (!numeric || owner == QCoreApplication::applicationPid() || processRuns(owner))
            continue;
        if (QFile::remove(folder + QLatin1Char('/') + name))
            QV_LOG("Removed the upload copy %s of an earlier run", qPrintable(name));
    }
}

void QVUploadJob::performUpload(bool archive, bool inUploadSlot)
{
    if (archive) {
        // No creator asks for the archive form of a folder.
        QV_LOG("Archive upload of %s is not supported", qPrintable(m_op.path()));
        m_op.fail();
        m_op.finishedExecuting();
        return;
    }
    if (passOverRefused())
        return;
    if (inUploadSlot)
        runAsQueued(m_op.self(), [this] { uploadBlock(); }, Start::Reported);
    else
        enqueue(&QVOperationScheduling::queueForUpload, [this] { uploadBlock(); });
}

bool QVUploadJob::passOverRefused()
{
    std::optional<QString> refusal;
    if (const auto owner = m_op.delegate(); owner && owner->refusedUploads())
        refusal = owner->refusedUploads()->refusalOf(m_op.path(), m_op.sourceFileInfo());
    if (!refusal)
        return false;
    m_op.setLastError(platform::Error(kQVSyncOperationErrorDomain, kQVSyncOperationErrorRefused, *refusal));
    setAside(std::nullopt);
    m_op.finishedExecuting();
    return true;
}

void QVUploadJob::setAside(const std::optional<QString>& newRefusal)
{
    m_op.markSetAside();
    if (!newRefusal)
        return;
    QV_LOG("The server refuses %s for good (%s); it is not sent again until it changes", qPrintable(m_op.path()),
           qPrintable(*newRefusal));
    if (const auto owner = m_op.delegate(); owner && owner->refusedUploads())
        owner->refusedUploads()->refuse(m_op.path(), m_op.sourceFileInfo(), *newRefusal);
}

void QVUploadJob::uploadBlock()
{
    removeLeftoversOnce(journalService(), [this](const QString& remotePath) { sendAbort(remotePath); });
    const ServerCopy serverCopy = compareWithServerCopy();
    if (serverCopy == ServerCopy::Same) {
        // An earlier run's upload that got there after all: nothing is left to go on with.
        QVUploadJournal(m_op.additionalPath(), journalService()).clear();
        m_op.setSuccessful(true);
        m_op.finishedExecuting();
        return;
    }
    if (serverCopy == ServerCopy::WentMeanwhile) {
        QV_LOG("%s went from the server while its edit here waited; the edit goes where the server's change list "
               "says the file went",
               qPrintable(m_op.additionalPath()));
        m_op.fail(platform::Error(kQVSyncOperationErrorDomain, kQVSyncOperationErrorDestinationGone,
                                  QStringLiteral("%1 is no longer on the server").arg(m_op.additionalPath())));
        m_op.finishedExecuting();
        return;
    }
    if (!clearTheWay()) {
        m_op.fail();
        m_op.finishedExecuting();
        return;
    }
    // The file goes straight from its place; only a file that changes while
    // it is sent goes again, from a private copy that holds still.
    quint64 chunkSize = kFallbackChunkSize;
    if (const auto owner = m_op.delegate())
        chunkSize = owner->preferredChunkSize(&m_op);
    QVariantMap versionInfo;
    SendOutcome outcome =
        sendFile(m_op.path(), m_op.additionalPath(), SendPlan {false, chunkSize, true}, m_op.sourceFileInfo(),
                 &versionInfo);
    if (outcome == SendOutcome::Conflict && clearWayAfterConflict(m_op.additionalPath(), NSFileTypeRegular))
        outcome = sendFile(m_op.path(), m_op.additionalPath(), SendPlan {false, chunkSize, true}, m_op.sourceFileInfo(),
                           &versionInfo);
    if (outcome == SendOutcome::SourceChanged) {
        QV_LOG("%s changed while it was sent; sending a copy of it", qPrintable(m_op.path()));
        outcome = sendUploadCopy(chunkSize, &versionInfo);
    }
    const bool sent = outcome == SendOutcome::Sent;
    m_op.setSuccessful(sent);
    if (outcome == SendOutcome::Refused) {
        setAside(m_op.lastError().message);
    } else if (sent) {
        if (const auto owner = m_op.delegate(); owner && owner->refusedUploads())
            owner->refusedUploads()->forget(m_op.path());
        QVariantMap versions;
        for (const QString& key : {kQSSVersionTimestampKey, kQSSVersionPathKey, kQSSVersionSizeKey}) {
            if (versionInfo.contains(key))
                versions.insert(key, versionInfo.value(key));
        }
        m_op.mergeUserInfo(versions);
        m_op.addItemMadeOnServer(m_op.additionalPath(), m_op.sourceFileInfo());
    } else {
        QV_LOG("Error uploading file or directory to %s\nError:%s", qPrintable(m_op.additionalPath()), "(null)");
    }
    m_op.finishedExecuting();
}

QVUploadJob::SendOutcome QVUploadJob::sendUploadCopy(quint64 chunkSize, QVariantMap* versionInfo)
{
    if (!hasRoomForUploadCopy()) {
        QV_LOG("Error uploading file %s. Not enough free space", qPrintable(m_op.path()));
        return SendOutcome::Failed;
    }
    const QVariantMap copied = QVLocalFiles::attributesOfItemAtPath(m_op.path());
    const QString copyPath = makeUploadCopy(m_op.path());
    // The copy is the file as it settled: the server's copy is recorded with
    // the file's attributes from then, so the event of that very change finds
    // it sent already rather than sending it a second time.
    if (!copyPath.isEmpty() && !copied.isEmpty() && QVLocalFiles::attributesOfItemAtPath(m_op.path()) == copied)
        m_op.setSourceFileInfo(copied);
    if (copyPath.isEmpty()) {
        // Forget the file locally so the next comparison offers it again.
        dropFromFullLocalSnapshot(m_op.path());
        m_op.fail(platform::Error(kQVSyncOperationErrorDomain, kQVSyncOperationErrorCopyFailed,
                             QStringLiteral("cannot copy %1 for upload").arg(m_op.path())));
        return SendOutcome::Failed;
    }
    const SendOutcome outcome =
        sendFile(copyPath, m_op.additionalPath(), SendPlan {false, chunkSize, false}, m_op.sourceFileInfo(),
                 versionInfo);
    QFile::remove(copyPath);
    return outcome;
}

bool QVUploadJob::hasRoomForUploadCopy() const
{
    const QStorageInfo storage(platform::paths::privateTemporary());
    if (!storage.isValid())
        return false;
    const double sourceSize = m_op.sourceFileInfo().value(NSFileSize).toDouble();
    return static_cast<double>(storage.bytesAvailable()) > kFreeSpaceFactor * sourceSize;
}

QVUploadJob::ServerCopy QVUploadJob::compareWithServerCopy()
{
    const std::shared_ptr<QSSServer> remote = m_op.server();
    if (!remote)
        return ServerCopy::Other;
    // The cached remote snapshot answers without a round trip when it holds
    // no file of this size at the destination: the digests cannot match.
    // Unless an earlier run began an upload of the path and never saw it
    // end: that upload may have reached the server after the snapshot was
    // taken, so the server is asked.
    const QVariantMap known = m_op.attributeOfRemoteFile(m_op.additionalPath());
    const bool sameSizeKnown = !known.isEmpty()
                               && known.value(NSFileSize).toLongLong()
                                      == m_op.sourceFileInfo().value(NSFileSize).toLongLong();
    if (!sameSizeKnown && !QVUploadJournal(m_op.additionalPath(), journalService()).hasRecord())
        return ServerCopy::Other;
    const QString remoteDigest = remote->sha1WithFileAtPath(m_op.additionalPath()).trimmed();
    if (remoteDigest.isEmpty())
        return serverLostDestination() ? ServerCopy::WentMeanwhile : ServerCopy::Other;
    const QString localDigest = sha1EncodeFileAtPath(m_op.path());
    const bool same = !localDigest.isEmpty() && localDigest.compare(remoteDigest, Qt::CaseInsensitive) == 0;
    return same ? ServerCopy::Same : ServerCopy::Other;
}

// An edit of a file the server held when the comparison began, which the
// server no longer holds now: the other computer moved or deleted it
// meanwhile. Sent here, the edit would make the file again at its old place
// (with its folder, when that was renamed) beside the moved one, which this
// computer then takes as the edited one; the change list's move or delete
// sends it where the file went. A file the server did not hold when the
// comparison began is made.
bool QVUploadJob::serverLostDestination() const
{
    const std::shared_ptr<QSSServer> remote = m_op.server();
    if (!remote || m_op.isBackupMode() || m_op.destinationFileInfo().isEmpty())
        return false;
    QVariantMap existence;
    // An answer that says so, not a failed request.
    return !remote->fileExistsAtPathAdditionalInfo(m_op.additionalPath(), &existence) && !existence.isEmpty();
}

bool QVUploadJob::clearTheWay()
{
    const std::shared_ptr<QSSServer> remote = m_op.server();
    const QString destination = m_op.additionalPath();
    for (QString ancestor = parentPathOf(destination); !ancestor.isEmpty() && ancestor != QLatin1String("/");
         ancestor = parentPathOf(ancestor)) {
        const QVariantMap attributes = m_op.attributeOfRemoteFile(standardizedPath(ancestor));
        if (attributes.isEmpty())
            continue;
        if (QVLocalFiles::isDirectory(attributes))
            return true;
        // A file stands where a folder of the destination must be. In backup
        // mode both are marked as deleted, so their versions stay restorable.
        bool removed = false;
        if (m_op.isBackupMode()) {
            remote->deleteFileWithDeleteType(destination, kQVDeleteTypeMarkAsDeleted, {}, nullptr);
            removed = remote->deleteFileWithDeleteType(ancestor, kQVDeleteTypeMarkAsDeleted, {}, nullptr);
        } else {
            remote->deleteFile(destination);
            removed = remote->deleteFile(ancestor);
        }
        if (!removed) {
            QV_LOG("Error uploading file %s!\nI can't create delete %s file!", qPrintable(destination),
                   qPrintable(ancestor));
            return false;
        }
        m_op.removeItemInRemoteSnapshot(standardizedPath(ancestor));
    }
    return true;
}

void QVUploadJob::dropFromFullLocalSnapshot(const QString& localPath)
{
    if (const auto owner = m_op.delegate()) {
        owner->performBlockWithFullLocalSnapshot(localPath, [&](DirSnapshot* snapshot) {
            if (!snapshot)
                return;
            const QString relative = pathRelativeToPath(localPath, snapshot->path());
            if (!relative.isNull())
                snapshot->removeItemAtPath(relative);
        });
    }
}

// ---- Symbolic links ------------------------------------------------------------------------

void QVUploadJob::uploadSymbolicLinkBlock(bool replaceDestination)
{
    const std::shared_ptr<QSSServer> remote = m_op.server();
    if (replaceDestination && !m_op.destinationFileInfo().isEmpty())
        remote->deleteFileWithDeleteType(m_op.additionalPath(), kQVDeleteTypeAll, {}, nullptr);
    const QString target = readLinkTarget(m_op.path());
    const QVariantMap attributes = QVLocalFiles::attributesOfItemAtPath(m_op.path());
    platform::Error refusal;
    bool created = remote->createSymbolicLinkAtPath(m_op.additionalPath(), target, attributes, &refusal);
    if (!created && QVRemoteWayClearer::isConflict(refusal)
        && clearWayAfterConflict(m_op.additionalPath(), NSFileTypeSymbolicLink))
        created = remote->createSymbolicLinkAtPath(m_op.additionalPath(), target, attributes);
    m_op.setSuccessful(created);
    if (created) {
        m_op.addItemMadeOnServer(m_op.additionalPath(), m_op.sourceFileInfo());
    } else {
        dropFromFullLocalSnapshot(m_op.path());
        const platform::Error error(kQVSyncOperationErrorDomain, EIO,
                                    QStringLiteral("the server did not create the link %1").arg(m_op.additionalPath()));
        QV_LOG("Error creating remote symbolic link %s with destination:%s\nError:%s", qPrintable(m_op.additionalPath()),
               qPrintable(target), qPrintable(error.description()));
        m_op.setLastError(error);
    }
    m_op.finishedExecutingSymLink();
}
