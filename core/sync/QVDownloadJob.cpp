// Downloads: the whole-file download through the server's asynchronous
// download and its callbacks, the delta callbacks, and the synchronous chunked
// download. Received bytes always go to a file beside the destination, which
// replaces the destination in one rename once the reply is complete and good;
// a failed download leaves the destination as it was. Symbolic links too.
#include "core/sync/QVDownloadJob.h"

#include "core/sync/LIFOOperationQueue.h"
#include "core/sync/QVLocalFiles.h"
#include "core/util/FileUtilities.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/fsevents/OwnWriteMarks.h"
#include "platform/log/Log.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <optional>
#include <unistd.h>

namespace {

constexpr double kPercent = 100.0;
// Downloads whose bytes are all here and which are being made durable and
// put in place after their queue slot went to the next download. Syncing a
// file to disk takes longer than fetching a small one; a bound keeps a slow
// disk from piling up finished replies.
constexpr int kMaxEndingAside = 32;
std::atomic<int> gEndingAside{0};

// Where replies end aside. Never destroyed, so an ending never outlives it.
platform::OperationQueue& endingQueue()
{
    static auto* queue = [] {
        auto* made = new platform::OperationQueue(QStringLiteral("com.veltranic.qss-download-ends"));
        made->setMaxConcurrentOperationCount(kMaxEndingAside);
        return made;
    }();
    return *queue;
}

bool flushToDisk(QFile& file)
{
    return file.flush() && ::fsync(file.handle()) == 0;
}

// The collected file gets its date first and then takes the destination's
// place in one rename: that rename is the destination's only change, so the
// engine's marks cover it alone and whatever changes the file later is
// reported as the user's.
bool installFile(platform::OwnWriteMarks* marks, const QString& collected, const QString& destination,
                 const QVariant& date, platform::Error* error)
{
    if (date.isValid() && !QVLocalFiles::setModificationDate(collected, date.toDateTime(), error)) {
        QV_LOG("Downloading error! Cannot set attributes of destination file");
        return false;
    }
    const platform::OwnWriteMarks::Guard guard(marks, {destination, collected});
    return QVLocalFiles::replaceItemWithFile(collected, destination, error);
}

} // namespace

QVDownloadJob::~QVDownloadJob() = default;

QStringList QVDownloadJob::ownWritePaths() const
{
    // The destination is marked only while it is replaced (installFile).
    return {QFileInfo(m_op.additionalPath()).path(), m_downloadWatchedPath};
}

void QVDownloadJob::startFileDownload()
{
    const QVariantMap source = m_op.sourceFileInfo();
    const bool singleRequest = !source.contains(NSFileSize) || source.value(NSFileSize).toLongLong() == 0;
    enqueue(&QVOperationScheduling::queueForDownload,
            [this, singleRequest] { downloadBlock(singleRequest); });
}

void QVDownloadJob::downloadBlock(bool singleRequest)
{
    // A small file comes in one reply; it takes the same road as a large one,
    // so its reply is checked and written just as safely.
    if (singleRequest)
        QV_LOG("Start file download less than syncSizeLimit of %s", qPrintable(m_op.path()));
    else
        QV_LOG("Start file download of %s", qPrintable(m_op.path()));
    auto* downloader = dynamic_cast<QSAsynchronousServer*>(m_op.server().get());
    if (!downloader) {
        m_op.fail(platform::Error(kQVSyncOperationErrorDomain, kQVSyncOperationErrorNoAsyncServer,
                             QStringLiteral("the server cannot download")));
        m_op.finishedExecuting();
        return;
    }
    if (!confineLocalWrite(m_op.additionalPath()) || !beginDownloadFile()) {
        m_op.fail();
        m_op.finishedExecuting();
        return;
    }
    {
        // Marked until the file is in place (endDownload), which may be after this slot is free.
        const auto owner = m_op.delegate();
        auto marks = std::make_unique<platform::OwnWriteMarks::Guard>(owner ? owner->ownWriteMarks() : nullptr,
                                                                      ownWritePaths());
        const std::lock_guard lock(m_downloadMutex);
        m_finishedReply.reset();
        m_replyEndedAside = false;
        m_marks = std::move(marks);
    }
    // The receiver shares the operation's ownership: the job lives as long as the operation.
    const std::shared_ptr<QSServerAsynchronousOperationDelegate> receiver(m_op.self(), this);
    downloader->startDownloadingFileAtPathWithAsynchronousOperationDelegateIsVersion(m_op.path(), receiver,
                                                                                   m_op.type() == kTypeFileDownload);
    awaitReply();
}

bool QVDownloadJob::digestCanBeQueried() const
{
    return m_op.type() != kTypeFileDownload;
}

bool QVDownloadJob::needsDigestQuery(const FinishedReply& reply) const
{
    return reply.error.isNull() && !reply.failed && digestCanBeQueried();
}

bool QVDownloadJob::takeEndingAside()
{
    if (gEndingAside.fetch_add(1) < kMaxEndingAside)
        return true;
    gEndingAside.fetch_sub(1);
    return false;
}

void QVDownloadJob::awaitReply()
{
    std::unique_lock lock(m_downloadMutex);
    std::optional<QString> queried;
    if (!m_finishedReply && !m_replyEndedAside && digestCanBeQueried()) {
        // The digest is asked for while the bytes come, not one round trip after
        // them (a reply that already ended asks for it itself, if it needs it).
        lock.unlock();
        queried = m_op.server()->sha1WithFileAtPath(m_op.path());
        lock.lock();
    }
    m_replyEvent.wait(lock, [this] { return m_finishedReply || m_replyEndedAside; });
    const std::shared_ptr<FinishedReply> reply = std::exchange(m_finishedReply, nullptr);
    lock.unlock();
    if (!reply)
        return; // its connection's thread ends it
    reply->queriedDigest = queried;
    // Only the disk is left to wait for, and perhaps the digest: the slot can serve the next download.
    if (takeEndingAside()) {
        endingQueue().addOperationWithBlock([self = m_op.self(), this, reply] {
            endReply(*reply);
            gEndingAside.fetch_sub(1);
        });
        return;
    }
    endReply(*reply);
}

void QVDownloadJob::endDownload()
{
    std::unique_ptr<platform::OwnWriteMarks::Guard> marks;
    {
        const std::lock_guard lock(m_downloadMutex);
        marks = std::move(m_marks);
    }
    // Ended before the operation: the marks are the owner's, which may go as
    // soon as its operations have finished.
    marks.reset();
    m_op.finishedExecuting();
}

bool QVDownloadJob::beginDownloadFile()
{
    const QString folder = QFileInfo(m_op.additionalPath()).path();
    if (!QVLocalFiles::itemExists(folder) && !QVLocalFiles::createDirectoryAtPath(folder))
        return false;
    QString filePath;
    QString watchedPath;
    std::unique_ptr<QFile> file = QVLocalFiles::createDownloadFileFor(m_op.additionalPath(), &filePath, &watchedPath);
    if (!file) {
        QV_LOG("Cannot create a download file beside %s", qPrintable(m_op.additionalPath()));
        return false;
    }
    const std::lock_guard lock(m_downloadMutex);
    m_downloadFile = std::move(file);
    m_downloadPath = filePath;
    m_downloadWatchedPath = watchedPath;
    m_downloadFailed = false;
    m_serverCopyChanged = false;
    m_reportedPercent = -1;
    return true;
}

void QVDownloadJob::serverDidBeginDownloadingDataForFileAtPath(QSSServer* /*server*/, const QString& remotePath)
{
    const std::lock_guard lock(m_downloadMutex);
    if (!m_downloadFile || m_downloadFile->size() == 0)
        return;
    QV_LOG("The download of %s begins again: %lld bytes of the earlier attempt are dropped", qPrintable(remotePath),
           static_cast<long long>(m_downloadFile->size()));
    if (!m_downloadFile->resize(0) || !m_downloadFile->seek(0))
        m_downloadFailed = true;
    m_reportedPercent = -1;
}

void QVDownloadJob::serverDidDownloadData(QSSServer* /*server*/, const QByteArray& data, const QString& remotePath,
                                            bool* abort)
{
    if (m_op.isCancelled()) {
        QV_LOG("Cancel download of %s", qPrintable(m_op.path()));
        *abort = true;
        return;
    }
    qint64 received = 0;
    const std::optional<qint64> expected = expectedDownloadSize();
    {
        const std::lock_guard lock(m_downloadMutex);
        if (!m_downloadFile)
            return;
        if (expected && m_downloadFile->size() + data.size() > *expected) {
            // More than the item holds is not the item: keep the destination.
            QV_LOG("Download of %s is larger than its %lld bytes; refused", qPrintable(remotePath),
                   static_cast<long long>(*expected));
            m_downloadFailed = true;
            m_serverCopyChanged = true;
            *abort = true;
            return;
        }
        if (m_downloadFile->write(data) == data.size()) {
            received = m_downloadFile->size();
        } else {
            QV_LOG("Download Data Exception: %s", qPrintable(m_downloadFile->errorString()));
            QV_LOG("Did Download Data with temp path %s, with Path %s, additional Path %s",
                   qPrintable(m_downloadPath), qPrintable(remotePath), qPrintable(m_op.additionalPath()));
            // What arrived is incomplete now: stop, keep the destination, and try afresh.
            m_downloadFailed = true;
            *abort = true;
        }
    }
    if (*abort) {
        if (const auto owner = m_op.delegate()) {
            Ptr again = QVSyncOperation::create(kTypeSync, kDirectionDownload);
            again->setPath(remotePath);
            again->setAdditionalPath(m_op.additionalPath());
            owner->scheduleSync(again);
        }
        return;
    }
    reportDownloadProgress(received);
}

std::optional<qint64> QVDownloadJob::expectedDownloadSize() const
{
    const QVariantMap source = m_op.sourceFileInfo();
    if (!source.contains(NSFileSize) || source.value(NSFileSize).toLongLong() < 0)
        return std::nullopt;
    return source.value(NSFileSize).toLongLong();
}

void QVDownloadJob::reportDownloadProgress(qint64 received)
{
    const double size = m_op.sourceFileInfo().value(NSFileSize).toDouble();
    const double percent = size > 0 ? double(received) / size * kPercent : kPercent;
    {
        // One report per whole percent is plenty for a progress bar.
        const std::lock_guard lock(m_downloadMutex);
        if (static_cast<int>(percent) == m_reportedPercent)
            return;
        m_reportedPercent = static_cast<int>(percent);
    }
    if (const auto owner = m_op.delegate())
        owner->operationTransferDidProgressAt(&m_op, percent, 0, 0);
}

void QVDownloadJob::serverDidFinishDownloadingDataForFileAtPath(QSSServer* /*server*/, const QString& remotePath,
                                                                  const platform::Error& error)
{
    QV_LOG("Finished Downloading with path: %s", qPrintable(remotePath));
    std::shared_ptr<FinishedReply> reply;
    bool endHere = false;
    {
        const std::lock_guard lock(m_downloadMutex);
        if (!m_downloadFile)
            return; // the end was already handled
        reply = std::make_shared<FinishedReply>();
        reply->file = std::move(m_downloadFile);
        reply->path = std::exchange(m_downloadPath, QString());
        reply->error = error;
        reply->failed = m_downloadFailed;
        reply->serverCopyChanged = m_serverCopyChanged;
        // A reply that needs nothing more of the server ends here, a thread
        // switch sooner; one whose digest is still to be asked goes to the
        // download's thread, since a connection never waits for another request.
        endHere = !needsDigestQuery(*reply) && takeEndingAside();
        if (endHere)
            m_replyEndedAside = true;
        else
            m_finishedReply = reply;
    }
    m_replyEvent.notify_all();
    if (endHere) {
        endReply(*reply);
        gEndingAside.fetch_sub(1);
    }
}

void QVDownloadJob::endReply(FinishedReply& reply)
{
    const QString remotePath = m_op.path();
    // Open until the file is installed or given up: an unnamed one lives as long as its handle.
    std::unique_ptr<QFile> file = std::move(reply.file);
    // Removed or installed from where it is now, should its folder have moved.
    const QString collected = QVLocalFiles::currentPathOf(*file, reply.path);
    bool failed = reply.failed;
    bool serverCopyChanged = reply.serverCopyChanged;
    if (!flushToDisk(*file))
        failed = true;
    // Fewer bytes than the item holds is not the item either (a reply cut short).
    if (const std::optional<qint64> expected = expectedDownloadSize();
        expected && reply.error.isNull() && file->size() != *expected) {
        QV_LOG("Download of %s brought %lld of its %lld bytes; refused", qPrintable(remotePath),
               static_cast<long long>(file->size()), static_cast<long long>(*expected));
        failed = true;
        serverCopyChanged = true;
    }
    if (reply.error.isNull() && !failed) {
        // Asked while the bytes came, or now when the reply ended first.
        QString digest;
        if (needsDigestQuery(reply))
            digest = reply.queriedDigest ? *reply.queriedDigest : m_op.server()->sha1WithFileAtPath(remotePath);
        if (!digestMatches(collected, digest)) {
            QV_LOG("Download of %s does not match the server's digest %s; refused", qPrintable(remotePath),
                   qPrintable(digest));
            failed = true;
            serverCopyChanged = true;
        }
    }
    if (!reply.error.isNull() || failed) {
        // Bytes other than the announced file: the file changed on the server
        // while it came, and a later attempt fetches it as it is then.
        const platform::Error own =
            serverCopyChanged
                ? platform::Error(kQVSyncOperationErrorDomain, kQVSyncOperationErrorServerCopyChanged,
                                  QStringLiteral("%1 changed on the server while it came").arg(m_op.path()))
                : platform::Error(kQVSyncOperationErrorDomain, kQVSyncOperationErrorWriteFailed,
                                  QStringLiteral("cannot write %1").arg(m_op.additionalPath()));
        m_op.fail(serverCopyChanged || reply.error.isNull() ? own : findingOf(reply.error));
        if (serverCopyChanged)
            takeServersAttributes();
        QVLocalFiles::removeDownloadFile(collected);
    } else {
        installDownloadedFile(collected);
    }
    file.reset();
    endDownload();
}

platform::Error QVDownloadJob::findingOf(const platform::Error& error)
{
    const bool downloadDomain = error.domain == kQSSServerDownloadErrorDomain || error.domain == kQSSServerDeltaDownloadErrorDomain;
    if (!downloadDomain || error.code != kQSSServerDownloadErrorNotFound || m_op.type() != kTypeSync)
        return error;
    QV_LOG("%s is not on the server; it is gone from the cached tree", qPrintable(m_op.path()));
    m_op.removeItemInRemoteSnapshot(m_op.path());
    return platform::Error(kQVSyncOperationErrorDomain, ENOENT, QStringLiteral("Source file doesn't exist"));
}

// The cached tree can announce a file the server no longer holds as it says:
// a move in the change list takes along the record at the old place, which
// may be this computer's own later upload there rather than the file that
// moved. Asked again, it would refuse the server's bytes at every attempt;
// it takes the server's own word for the file instead, so the next attempt
// expects what the server holds.
void QVDownloadJob::takeServersAttributes()
{
    const std::shared_ptr<QSSServer> remote = m_op.server();
    QVariantMap current;
    if (m_op.type() != kTypeSync || !remote || !remote->fileExistsAtPathAdditionalInfo(m_op.path(), &current)
        || current.value(NSFileType) != NSFileTypeRegular)
        return;
    QV_LOG("The cached tree takes the server's %lld bytes of %s", current.value(NSFileSize).toLongLong(),
           qPrintable(m_op.path()));
    m_op.addItemToRemoteSnapshot(m_op.path(), current);
}

bool QVDownloadJob::digestMatches(const QString& collected, const QString& digest)
{
    return digest.isEmpty() || sha1EncodeFileAtPath(collected).compare(digest, Qt::CaseInsensitive) == 0;
}

void QVDownloadJob::installDownloadedFile(const QString& collected)
{
    platform::Error error;
    const auto owner = m_op.delegate();
    if (!installFile(owner ? owner->ownWriteMarks() : nullptr, collected, m_op.additionalPath(),
                     m_op.sourceFileInfo().value(NSFileModificationDate), &error)) {
        QVLocalFiles::removeDownloadFile(collected);
        m_op.fail(error);
        return;
    }
    m_op.setSuccessful(true);
}

void QVDownloadJob::serverDidDownloadDeltaData(QSSServer* /*server*/, const QByteArray& data,
                                                 const QString& /*path*/, bool* abort)
{
    if (m_op.isCancelled()) {
        *abort = true;
        return;
    }
    const std::lock_guard lock(m_downloadMutex);
    m_deltaBuffer.append(data);
}

void QVDownloadJob::serverDidFinishDownloadingDeltaDataForFileAtPath(QSSServer* /*server*/,
                                                                       const QString& /*path*/,
                                                                       const platform::Error& error)
{
    if (!error.isNull()) {
        m_op.fail(findingOf(error));
        m_op.finishedExecuting();
        return;
    }
    const QString destination = m_op.additionalPath();
    QByteArray delta;
    {
        const std::lock_guard lock(m_downloadMutex);
        delta = std::exchange(m_deltaBuffer, QByteArray());
    }
    QString patched;
    platform::Error patchError;
    // The delta applies to the local copy; the result replaces it only when whole.
    const bool ready = confineLocalWrite(destination) && QVLocalFiles::createDownloadFileBeside(destination, &patched) &&
                       patchFileAtPath(destination, delta, patched, &patchError);
    if (ready) {
        installDownloadedFile(patched);
    } else {
        m_op.fail(patchError);
    }
    QFile::remove(patched);
    QV_LOG("Finished downloading delta data ---------> Removed temp file %s", qPrintable(patched));
    m_op.finishedExecuting();
}

void QVDownloadJob::serverDidSendBodyData(QSSServer* /*server*/, qint64 /*bytesWritten*/,
                                            qint64 /*totalBytesWritten*/, qint64 /*totalBytesExpectedToWrite*/,
                                            float ratio, const QString& uploadPath)
{
    constexpr float kKilo = 1000.0F;
    constexpr float kMega = kKilo * kKilo;
    constexpr float kGiga = kMega * kKilo;
    if (ratio < kKilo)
        QV_LOG("Uploading ratio %.2f B/S for file %s", double(ratio), qPrintable(uploadPath));
    else if (ratio < kMega)
        QV_LOG("Uploading ratio %.2f KB/S for file %s", double(ratio / kKilo), qPrintable(uploadPath));
    else if (ratio < kGiga)
        QV_LOG("Uploading ratio %.2f MB/S for file %s", double(ratio / kKilo / kKilo), qPrintable(uploadPath));
}

bool QVDownloadJob::_downloadFile(const QString& remotePath, const QString& localPath, quint64 chunkSize,
                                    const QVariantMap& remoteFileInfo, platform::Error* error)
{
    const std::shared_ptr<QSSServer> remote = m_op.server();
    QString collected;
    std::unique_ptr<QFile> file =
        remote && confineLocalWrite(localPath) ? QVLocalFiles::createDownloadFileBeside(localPath, &collected) : nullptr;
    if (!file)
        return false;
    quint64 offset = 0;
    bool endOfFile = false;
    while (!endOfFile) {
        // A cancelled download is not a complete one: the local file stays as it was.
        const QByteArray piece =
            m_op.isCancelled() ? QByteArray() : remote->downloadChunkForFile(remotePath, offset, chunkSize, &endOfFile);
        if (piece.isEmpty() && !endOfFile) {
            if (!m_op.isCancelled())
                QV_LOG("An error occurred while downloading file \"%s\": aborting.", qPrintable(remotePath));
            file.reset();
            QFile::remove(collected);
            return false;
        }
        if (file->write(piece) != piece.size() || !flushToDisk(*file)) {
            file.reset();
            QFile::remove(collected);
            return false;
        }
        offset += static_cast<quint64>(piece.size());
    }
    file.reset();
    // Each chunk is asked for at the exact offset reached; the whole must be as long as announced.
    if (remoteFileInfo.contains(NSFileSize) && offset != remoteFileInfo.value(NSFileSize).toULongLong()) {
        QV_LOG("Download of %s brought %llu of its %llu bytes; refused", qPrintable(remotePath),
               static_cast<unsigned long long>(offset), remoteFileInfo.value(NSFileSize).toULongLong());
        QFile::remove(collected);
        return false;
    }
    const auto owner = m_op.delegate();
    if (!installFile(owner ? owner->ownWriteMarks() : nullptr, collected, localPath,
                     remoteFileInfo.value(NSFileModificationDate), error)) {
        QFile::remove(collected);
        return false;
    }
    return true;
}

bool QVDownloadJob::_patchLocalFile(const QString& localPath, const QString& remotePath, quint64 chunkSize,
                                      platform::Error* error)
{
    return _downloadFile(remotePath, localPath, chunkSize, {}, error);
}

// ---- Symbolic links ------------------------------------------------------------------------

void QVDownloadJob::downloadSymbolicLinkBlock()
{
    const QString link = m_op.additionalPath();
    if (!confineLocalWrite(link)) {
        m_op.finishedExecuting();
        return;
    }
    const auto marks = markOwnWrite(link);
    if (QVLocalFiles::itemExists(link))
        QVLocalFiles::removeItemAtPath(link);
    QVariantMap info;
    m_op.server()->fileExistsAtPathAdditionalInfo(m_op.path(), &info);
    const QString target = info.value(QSSSymlinkDestination).toString();
    const QString folder = QFileInfo(link).path();
    if (!QVLocalFiles::itemExists(folder))
        QVLocalFiles::createDirectoryAtPath(folder);
    const bool created = !target.isEmpty() &&
                         ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
    m_op.setSuccessful(created);
    if (created) {
        QVLocalFiles::setModificationDate(link, info.value(NSFileModificationDate).toDateTime());
    } else {
        const platform::Error error(QVLocalFiles::kErrorDomain, errno,
                                    QStringLiteral("cannot create the link %1").arg(link));
        QV_LOG("Error creating local symbolic link %s with destination:%s\nError:%s", qPrintable(link),
               qPrintable(target), qPrintable(error.description()));
        m_op.setLastError(error);
    }
    m_op.finishedExecuting();
}
