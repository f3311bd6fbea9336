// Uploads: the source and destination information and the upload block (the
// server's digest, clearing the way, sending the file, and the private copy
// of a file that changes while it is sent).
#include "core/sync/QVSyncOperation.h"

#include "core/net/QVClock.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/sync/LIFOOperationQueue.h"
#include "core/sync/QVLocalFiles.h"
#include "core/sync/QVRefusedUploads.h"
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

bool processRuns(qint64 processId)
{
    return ::kill(pid_t(processId), 0) == 0 || errno == EPERM;
}

void removeOrphanedUploadCopiesOnce()
{
    static std::once_flag once;
    std::call_once(once, &QVSyncOperation::removeOrphanedUploadCopies);
}

} // namespace

void QVSyncOperation::removeOrphanedUploadCopies()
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

bool QVSyncOperation::checkSourceFile(platform::Error* error)
{
    QVariantMap info;
    if (direction() == kDirectionDownload) {
        info = attributeOfRemoteFile(path());
        if (info.isEmpty() && error)
            *error = platform::Error(kQVSyncOperationErrorDomain, ENOENT, QStringLiteral("Source file doesn't exist"));
    } else {
        info = QVLocalFiles::attributesOfItemAtPath(path(), error);
    }
    setSourceFileInfo(info);
    return !info.isEmpty();
}

bool QVSyncOperation::checkDestinationFile(platform::Error* error)
{
    const QVariantMap info = direction() == kDirectionUpload
                                 ? attributeOfRemoteFile(additionalPath())
                                 : QVLocalFiles::attributesOfItemAtPath(additionalPath(), error);
    setDestinationFileInfo(info);
    return !info.isEmpty();
}

void QVSyncOperation::performUpload(bool archive)
{
    if (archive) {
        // No creator asks for the archive form of a folder.
        QV_LOG("Archive upload of %s is not supported", qPrintable(path()));
        fail();
        finishedExecuting();
        return;
    }
    if (passOverRefused())
        return;
    enqueue(delegate() ? delegate()->queueForUpload() : nullptr, [this] { uploadBlock(); });
}

bool QVSyncOperation::passOverRefused()
{
    const QVRefusedUploads* refused = delegate() ? delegate()->refusedUploads() : nullptr;
    if (!refused || !refused->refusalOf(path(), sourceFileInfo()))
        return false;
    setAside(std::nullopt);
    finishedExecuting();
    return true;
}

void QVSyncOperation::setAside(const std::optional<QString>& newRefusal)
{
    {
        const std::lock_guard lock(m_fieldsMutex);
        m_successful = false;
        m_setAside = true;
    }
    if (!newRefusal)
        return;
    QV_LOG("The server refuses %s for good (%s); it is not sent again until it changes", qPrintable(path()),
           qPrintable(*newRefusal));
    if (QVRefusedUploads* refused = delegate() ? delegate()->refusedUploads() : nullptr)
        refused->refuse(path(), sourceFileInfo(), *newRefusal);
}

void QVSyncOperation::uploadBlock()
{
    removeOrphanedUploadCopiesOnce();
    if (serverHoldsSameContent()) {
        // An earlier run's upload that got there after all: nothing is left to go on with.
        QVUploadJournal(additionalPath()).clear();
        setSuccessful(true);
        finishedExecuting();
        return;
    }
    if (!clearTheWay()) {
        fail();
        finishedExecuting();
        return;
    }
    // The file goes straight from its place; only a file that changes while
    // it is sent goes again, from a private copy that holds still.
    const quint64 chunkSize = delegate() ? delegate()->preferredChunkSize(this) : kFallbackChunkSize;
    QVariantMap versionInfo;
    SendOutcome outcome =
        sendFile(path(), additionalPath(), SendPlan {false, chunkSize, true}, sourceFileInfo(), &versionInfo);
    if (outcome == SendOutcome::SourceChanged) {
        QV_LOG("%s changed while it was sent; sending a copy of it", qPrintable(path()));
        outcome = sendUploadCopy(chunkSize, &versionInfo);
    }
    const bool sent = outcome == SendOutcome::Sent;
    setSuccessful(sent);
    if (outcome == SendOutcome::Refused) {
        setAside(lastError().message);
    } else if (sent) {
        if (QVRefusedUploads* refused = delegate() ? delegate()->refusedUploads() : nullptr)
            refused->forget(path());
        QVariantMap versions;
        for (const QString& key : {kQSSVersionTimestampKey, kQSSVersionPathKey, kQSSVersionSizeKey}) {
            if (versionInfo.contains(key))
                versions.insert(key, versionInfo.value(key));
        }
        mergeUserInfo(versions);
        addItemToRemoteSnapshot(additionalPath(), sourceFileInfo());
    } else {
        QV_LOG("Error uploading file or directory to %s\nError:%s", qPrintable(additionalPath()), "(null)");
    }
    finishedExecuting();
}

QVSyncOperation::SendOutcome QVSyncOperation::sendUploadCopy(quint64 chunkSize, QVariantMap* versionInfo)
{
    if (!hasRoomForUploadCopy()) {
        QV_LOG("Error uploading file %s. Not enough free space", qPrintable(path()));
        return SendOutcome::Failed;
    }
    const QString copyPath = makeUploadCopy(path());
    if (copyPath.isEmpty()) {
        // Forget the file locally so the next comparison offers it again.
        dropFromFullLocalSnapshot(path());
        fail(platform::Error(kQVSyncOperationErrorDomain, kQVSyncOperationErrorCopyFailed,
                             QStringLiteral("cannot copy %1 for upload").arg(path())));
        return SendOutcome::Failed;
    }
    const SendOutcome outcome =
        sendFile(copyPath, additionalPath(), SendPlan {false, chunkSize, false}, sourceFileInfo(), versionInfo);
    QFile::remove(copyPath);
    return outcome;
}

bool QVSyncOperation::hasRoomForUploadCopy() const
{
    const QStorageInfo storage(platform::paths::privateTemporary());
    if (!storage.isValid())
        return false;
    const double sourceSize = sourceFileInfo().value(NSFileSize).toDouble();
    return static_cast<double>(storage.bytesAvailable()) > kFreeSpaceFactor * sourceSize;
}

bool QVSyncOperation::serverHoldsSameContent()
{
    const std::shared_ptr<QSSServer> remote = server();
    if (!remote)
        return false;
    // The cached remote snapshot answers without a round trip when it holds
    // no file of this size at the destination: the digests cannot match.
    // Unless an earlier run began an upload of the path and never saw it
    // end: that upload may have reached the server after the snapshot was
    // taken, so the server is asked.
    const QVariantMap known = attributeOfRemoteFile(additionalPath());
    const bool sameSizeKnown = !known.isEmpty()
                               && known.value(NSFileSize).toLongLong() == sourceFileInfo().value(NSFileSize).toLongLong();
    if (!sameSizeKnown && !QVUploadJournal(additionalPath()).hasRecord())
        return false;
    const QString remoteDigest = remote->sha1WithFileAtPath(additionalPath()).trimmed();
    if (remoteDigest.isEmpty())
        return false;
    const QString localDigest = sha1EncodeFileAtPath(path());
    return !localDigest.isEmpty() && localDigest.compare(remoteDigest, Qt::CaseInsensitive) == 0;
}

bool QVSyncOperation::clearTheWay()
{
    const std::shared_ptr<QSSServer> remote = server();
    const QString destination = additionalPath();
    for (QString ancestor = parentPathOf(destination); !ancestor.isEmpty() && ancestor != QLatin1String("/");
         ancestor = parentPathOf(ancestor)) {
        const QVariantMap attributes = attributeOfRemoteFile(standardizedPath(ancestor));
        if (attributes.isEmpty())
            continue;
        if (QVLocalFiles::isDirectory(attributes))
            return true;
        // A file stands where a folder of the destination must be. In backup
        // mode both are marked as deleted, so their versions stay restorable.
        bool removed = false;
        if (isBackupMode()) {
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
        removeItemInRemoteSnapshot(standardizedPath(ancestor));
    }
    return true;
}

void QVSyncOperation::dropFromFullLocalSnapshot(const QString& localPath)
{
    if (_QVSyncOperationDelegate* owner = delegate()) {
        owner->performBlockWithFullLocalSnapshot(localPath, [&](DirSnapshot* snapshot) {
            if (!snapshot)
                return;
            const QString relative = pathRelativeToPath(localPath, snapshot->path());
            if (!relative.isNull())
                snapshot->removeItemAtPath(relative);
        });
    }
}
