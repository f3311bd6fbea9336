// Uploads: the source and destination information, the upload block (free
// space, the server's digest, clearing the way, the temporary copy) and the
// chunked sending loop with its retries, abort and progress.
#include "core/sync/QVSyncOperation.h"

#include "core/net/QVClock.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/sync/LIFOOperationQueue.h"
#include "core/sync/QVLocalFiles.h"
#include "core/util/FileUtilities.h"
#include "core/util/StringAdditions.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <cmath>
#include <unistd.h>

namespace {

constexpr int kChunkRetryLimit = 3;
// The upload copy and the file it was made from must both fit.
constexpr double kFreeSpaceFactor = 2.0;
constexpr double kPercent = 100.0;
constexpr quint64 kFallbackChunkSize = 26214400;
constexpr qint64 kCopyBufferSize = 1 << 20;
const QString kUploadCopyPrefix = QStringLiteral("temp_");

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

// A private copy of the file ("temp_" prefix), or empty when it cannot be made.
QString makeUploadCopy(const QString& source)
{
    QString copyPath;
    const int descriptor = platform::paths::createPrivateTemporaryFile(kUploadCopyPrefix, QString(), &copyPath);
    if (descriptor < 0)
        return {};
    if (!copyInto(source, descriptor)) {
        QFile::remove(copyPath);
        return {};
    }
    return copyPath;
}

} // namespace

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
    enqueue(delegate() ? delegate()->queueForUpload() : nullptr, [this] { uploadBlock(); });
}

void QVSyncOperation::uploadBlock()
{
    if (!hasRoomForUploadCopy()) {
        QV_LOG("Error uploading file %s. Not enough free space", qPrintable(path()));
        fail();
        finishedExecuting();
        return;
    }
    if (serverHoldsSameContent()) {
        setSuccessful(true);
        finishedExecuting();
        return;
    }
    if (!clearTheWay()) {
        fail();
        finishedExecuting();
        return;
    }
    const QString copyPath = makeUploadCopy(path());
    if (copyPath.isEmpty()) {
        // Forget the file locally so the next comparison offers it again.
        dropFromFullLocalSnapshot(path());
        fail(platform::Error(kQVSyncOperationErrorDomain, kQVSyncOperationErrorCopyFailed,
                             QStringLiteral("cannot copy %1 for upload").arg(path())));
        finishedExecuting();
        return;
    }
    const quint64 chunkSize = delegate() ? delegate()->preferredChunkSize(this) : kFallbackChunkSize;
    QVariantMap versionInfo;
    const bool sent =
        _uploadFile(copyPath, additionalPath(), false, chunkSize, sourceFileInfo(), &versionInfo, nullptr);
    QFile::remove(copyPath);
    setSuccessful(sent);
    if (sent) {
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

bool QVSyncOperation::hasRoomForUploadCopy() const
{
    const QStorageInfo storage(platform::paths::privateTemporary());
    if (!storage.isValid())
        return false;
    const double sourceSize = sourceFileInfo().value(NSFileSize).toDouble();
    return static_cast<double>(storage.bytesAvailable()) > kFreeSpaceFactor * sourceSize;
}

bool QVSyncOperation::serverHoldsSameContent() const
{
    const std::shared_ptr<QSSServer> remote = server();
    if (!remote)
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

// ---- Chunked sending -----------------------------------------------------------------------

QVSyncOperation::ChunkAttempts QVSyncOperation::sendChunkWithRetries(const QByteArray& chunk,
                                                                     const QVariantMap& fileInfo, bool isGZip,
                                                                     QVariantMap* apiReturnedInfo)
{
    const std::shared_ptr<QSSServer> remote = server();
    const QString remotePath = fileInfo.value(QSSFilePath).toString();
    const qint64 length = chunk.size();
    ChunkAttempts result;
    for (int attempt = 0; attempt < kChunkRetryLimit; ++attempt) {
        result.lastStart = clock()->now();
        if (attempt > 0)
            QV_LOG("Retrying sending chunk for file %s.", qPrintable(remotePath));
        result.written = isGZip ? remote->uploadGZippedChunk(chunk, fileInfo)
                                : remote->uploadChunk(chunk, fileInfo, apiReturnedInfo);
        result.accepted = result.written >= 1 || (result.written == 0 && length == 0);
        if (result.accepted)
            return result;
        result.anyFailed = true;
        if (length > 0) {
            QV_LOG("An error occurred while sending chunk for file \"%s\": (written %ld bytes out of %lu).",
                   qPrintable(remotePath), static_cast<long>(result.written), static_cast<unsigned long>(length));
        }
    }
    return result;
}

bool QVSyncOperation::_uploadFile(const QString& localPath, const QString& remotePath, bool isGZip,
                                  quint64 chunkSize, const QVariantMap& fileInfo, QVariantMap* apiReturnedInfo,
                                  platform::Error* /*error*/)
{
    const std::shared_ptr<QSSServer> remote = server();
    QFile file(localPath);
    if (!remote || !file.open(QIODevice::ReadOnly)) {
        QV_LOG("Cannot read %s for upload", qPrintable(localPath));
        return false;
    }
    if (chunkSize == 0)
        chunkSize = kFallbackChunkSize;
    const qint64 size = file.size();
    const QVClock& time = *clock();
    quint64 offset = 0;
    qint64 sent = 0;
    double chunkTime = 0;
    for (;;) {
        if (isCancelled()) {
            remote->uploadChunk(QByteArray(), {{QSSOffset, 0}, {QSSAbort, true}, {QSSFilePath, remotePath}}, nullptr);
            return false;
        }
        const QByteArray chunk = file.read(static_cast<qint64>(chunkSize));
        const qint64 length = chunk.size();
        const qint64 position = file.pos();
        const QVariantMap chunkInfo{{QSSOffset, offset},
                                    {QSSMtime, fileInfo.value(NSFileModificationDate)},
                                    {QSSEOF, position >= size},
                                    {QSSFilePath, remotePath}};
        const ChunkAttempts attempts = sendChunkWithRetries(chunk, chunkInfo, isGZip, apiReturnedInfo);
        const qint64 written = attempts.written;
        if (attempts.anyFailed)
            chunkTime = 0;
        if (attempts.accepted && written > 0 && position < size) {
            sent += written;
            if (chunkTime == 0)
                chunkTime = std::floor(std::max(0.0, time.now() - attempts.lastStart));
            const double percent = double(sent) / double(size) * kPercent;
            if (percent > kPercent) {
                QV_LOG("Percent***** %f, Current Offset %lu, Total Size %lu", percent,
                       static_cast<unsigned long>(position), static_cast<unsigned long>(size));
            }
            const double chunksPerFile = double(size) / double(length);
            const double remaining =
                static_cast<float>(chunksPerFile * chunkTime) - (double(sent) / double(length) * chunkTime);
            if (_QVSyncOperationDelegate* owner = delegate())
                owner->operationTransferDidProgressAt(this, percent, remaining, chunkTime);
            file.seek(sent);
        }
        const bool chunkDone = attempts.accepted && written >= length;
        if (position >= size)
            return chunkDone;
        if (!chunkDone)
            return false;
        offset += static_cast<quint64>(written);
    }
}
