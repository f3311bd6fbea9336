// Downloads: the whole-file download through the server's asynchronous
// download and its callbacks, the delta callbacks, and the synchronous chunked
// download. Received bytes always go to a file beside the destination, which
// replaces the destination in one rename once the reply is complete and good;
// a failed download leaves the destination as it was.
#include "core/sync/QVSyncOperation.h"

#include "core/sync/LIFOOperationQueue.h"
#include "core/sync/QVLocalFiles.h"
#include "core/util/FileUtilities.h"
#include "platform/fsevents/OwnWriteMarks.h"
#include "platform/log/Log.h"

#include <QFile>
#include <QFileInfo>

#include <optional>
#include <unistd.h>

namespace {

constexpr double kPercent = 100.0;

// Hands Qt's own buffer to the system first and then has the system put it on the disk; fsync
// alone would miss bytes still held in the QFile. False when either step fails.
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
    // Without a valid date this step is skipped and the file keeps the time its writing gave it. A
    // date that cannot be set stops here, before the rename, and removing the collected file is
    // left to the caller.
    if (date.isValid() && !QVLocalFiles::setModificationDate(collected, date.toDateTime(), error)) {
        QV_LOG("Downloading error! Cannot set attributes of destination file");
        return false;
    }
    // The rename touches both names, so both are marked; the guard lives until the function
    // returns, which is after the rename.
    const platform::OwnWriteMarks::Guard guard(marks, {destination, collected});
    return QVLocalFiles::replaceItemWithFile(collected, destination, error);
}

} // namespace

// Finds the folder that local writes must stay below. The engine's root for the path comes first;
// without one, the local side of the topmost parent operation is used, and an operation with no
// parent answers with its own local path.
QString QVSyncOperation::localRoot() const
{
    const QString local = direction() == kDirectionDownload ? additionalPath() : path();
    if (_QVSyncOperationDelegate* owner = delegate()) {
        const QString root = owner->localRootForPath(local);
        if (!root.isEmpty())
            return root;
    }
    // Children of a folder operation stay below the folder it synchronises.
    Ptr top;
    // Climbs to the last ancestor, not the nearest: for /a/b/c under operations on /a/b and, above
    // that, /a, the root is /a.
    for (Ptr ancestor = parentOperation(); ancestor; ancestor = ancestor->parentOperation())
        top = ancestor;
    if (!top)
        return local;
    return top->direction() == kDirectionDownload ? top->additionalPath() : top->path();
}

// A refusal also marks the operation failed with the unsafe path error, so a caller only has to
// stop. It must come before a folder or download file is made for the path, since those would
// already lie outside the root.
bool QVSyncOperation::confineLocalWrite(const QString& localPath)
{
    if (QVLocalFiles::isConfinedBelow(localRoot(), localPath))
        return true;
    QV_LOG("Refusing to write %s outside its root %s", qPrintable(localPath), qPrintable(localRoot()));
    fail(platform::Error(kQVSyncOperationErrorDomain, kQVSyncOperationErrorUnsafePath,
                         QStringLiteral("%1 leaves its root").arg(localPath)));
    return false;
}

// Call it after beginDownloadFile(), which fills m_downloadPath; earlier, the list would lack the
// file the data goes to.
QStringList QVSyncOperation::ownWritePaths() const
{
    // The destination is marked only while it is replaced (installFile).
    return {QFileInfo(additionalPath()).path(), m_downloadPath};
}

void QVSyncOperation::startFileDownload()
{
    const QVariantMap source = sourceFileInfo();
    // A missing size and a size of 0 both count as a single request. The flag only selects the log
    // line in downloadBlock().
    const bool singleRequest = !source.contains(NSFileSize) || source.value(NSFileSize).toLongLong() == 0;
    enqueue(delegate() ? delegate()->queueForDownload() : nullptr,
            [this, singleRequest] { downloadBlock(singleRequest); });
}

// Runs on a download queue thread and stays there for the whole transfer. The data and finish
// callbacks do the rest, and their finishedExecuting() releases the wait at the end.
void QVSyncOperation::downloadBlock(bool singleRequest)
{
    // A small file comes in one reply; it takes the same road as a large one,
    // so its reply is checked and written just as safely.
    if (singleRequest)
        QV_LOG("Start file download less than syncSizeLimit of %s", qPrintable(path()));
    else
        QV_LOG("Start file download of %s", qPrintable(path()));
    auto* downloader = dynamic_cast<QSAsynchronousServer*>(server().get());
    if (!downloader) {
        // Returning from the block does not end the operation, so each early way out calls
        // finishedExecuting() itself.
        fail(platform::Error(kQVSyncOperationErrorDomain, kQVSyncOperationErrorNoAsyncServer,
                             QStringLiteral("the server cannot download")));
        finishedExecuting();
        return;
    }
    // The root check comes first, so nothing is created for a refused path. The plain fail()
    // carries no error and so leaves the one the check recorded in place.
    if (!confineLocalWrite(additionalPath()) || !beginDownloadFile()) {
        fail();
        finishedExecuting();
        return;
    }
    // Held until the wait below is over, so the marks cover the folder and the download file for
    // as long as data arrives.
    const platform::OwnWriteMarks::Guard marks(delegate() ? delegate()->ownWriteMarks() : nullptr, ownWritePaths());
    // This local reference keeps the operation alive through the call and the wait.
    const Ptr receiver = self();
    downloader->startDownloadingFileAtPathWithAsynchronousOperationDelegateIsVersion(path(), receiver,
                                                                                   type() == kTypeFileDownload);
    // The callbacks end the operation; the download keeps its queue slot until then.
    waitUntilFinished();
}

// Makes the destination's folder when it is missing, opens the file that collects the data and
// resets the state the callbacks share. It has to succeed before the download starts, because
// serverDidDownloadData() drops data while there is no open file.
bool QVSyncOperation::beginDownloadFile()
{
    const QString folder = QFileInfo(additionalPath()).path();
    if (!QVLocalFiles::itemExists(folder) && !QVLocalFiles::createDirectoryAtPath(folder))
        return false;
    QString filePath;
    std::unique_ptr<QFile> file = QVLocalFiles::createDownloadFileBeside(additionalPath(), &filePath);
    if (!file) {
        QV_LOG("Cannot create a download file beside %s", qPrintable(additionalPath()));
        return false;
    }
    const std::lock_guard lock(m_downloadMutex);
    m_downloadFile = std::move(file);
    m_downloadPath = filePath;
    m_downloadFailed = false;
    // No percentage equals -1, so the first report goes out even at 0.
    m_reportedPercent = -1;
    return true;
}

void QVSyncOperation::serverDidDownloadData(QSSServer* /*server*/, const QByteArray& data, const QString& remotePath,
                                            bool* abort)
{
    // Cancelling only asks the server to stop; the collected file is closed and removed in the
    // finish callback.
    if (isCancelled()) {
        QV_LOG("Cancel download of %s", qPrintable(path()));
        *abort = true;
        return;
    }
    qint64 received = 0;
    const std::optional<qint64> expected = expectedDownloadSize();
    {
        const std::lock_guard lock(m_downloadMutex);
        // No open file means the end was already handled, so late data is dropped.
        if (!m_downloadFile)
            return;
        // With 1000 bytes expected and 900 collected, a piece of 100 is taken and one of 150 is
        // refused, as it would make 1050. An unknown size sets no limit.
        if (expected && m_downloadFile->size() + data.size() > *expected) {
            // More than the item holds is not the item: keep the destination.
            QV_LOG("Download of %s is larger than its %lld bytes; refused", qPrintable(remotePath),
                   static_cast<long long>(*expected));
            m_downloadFailed = true;
            *abort = true;
            return;
        }
        // A short write counts as a failure just like an error, since the next piece would
        // otherwise follow a gap.
        if (m_downloadFile->write(data) == data.size()) {
            received = m_downloadFile->size();
        } else {
            QV_LOG("Download Data Exception: %s", qPrintable(m_downloadFile->errorString()));
            QV_LOG("Did Download Data with temp path %s, with Path %s, additional Path %s",
                   qPrintable(m_downloadPath), qPrintable(remotePath), qPrintable(additionalPath()));
            // What arrived is incomplete now: stop, keep the destination, and try afresh.
            m_downloadFailed = true;
            *abort = true;
        }
    }
    // Only a failed write gets here with abort set; the cancelled and oversized cases have
    // returned above, so neither is scheduled again.
    if (*abort) {
        if (_QVSyncOperationDelegate* owner = delegate()) {
            // The retry is a new operation on the same two paths. This one still ends as failed,
            // through m_downloadFailed. The lock is released by now, so the engine is not called
            // while it is held.
            Ptr again = create(kTypeSync, kDirectionDownload);
            again->setPath(remotePath);
            again->setAdditionalPath(additionalPath());
            owner->scheduleSync(again);
        }
        return;
    }
    reportDownloadProgress(received);
}

// Nothing when the size is missing or negative. A size of 0 is a real expectation: the first byte
// that arrives is then already too many.
std::optional<qint64> QVSyncOperation::expectedDownloadSize() const
{
    const QVariantMap source = sourceFileInfo();
    if (!source.contains(NSFileSize) || source.value(NSFileSize).toLongLong() < 0)
        return std::nullopt;
    return source.value(NSFileSize).toLongLong();
}

void QVSyncOperation::reportDownloadProgress(qint64 received)
{
    const double size = sourceFileInfo().value(NSFileSize).toDouble();
    // 500 of 2000 bytes give 25 percent. An unknown or zero size cannot be divided by and reports
    // 100.
    const double percent = size > 0 ? double(received) / size * kPercent : kPercent;
    {
        // One report per whole percent is plenty for a progress bar.
        const std::lock_guard lock(m_downloadMutex);
        // The comparison drops the fraction, so 25.0 and 25.9 count as the same percent and only
        // the first is reported.
        if (static_cast<int>(percent) == m_reportedPercent)
            return;
        m_reportedPercent = static_cast<int>(percent);
    }
    if (_QVSyncOperationDelegate* owner = delegate())
        owner->operationTransferDidProgressAt(this, percent, 0, 0);
}

// Ends a whole-file download. Under the lock it takes the collected file out of the shared state,
// then installs or removes it, and calls finishedExecuting() last, because that lets the waiting
// downloadBlock() go on.
void QVSyncOperation::serverDidFinishDownloadingDataForFileAtPath(QSSServer* /*server*/, const QString& remotePath,
                                                                  const platform::Error& error)
{
    QV_LOG("Finished Downloading with path: %s", qPrintable(remotePath));
    QString collected;
    bool failed = false;
    {
        const std::lock_guard lock(m_downloadMutex);
        // The open file serves as the token for the end: the first call takes it, and a second one
        // finds none and must not end the operation again.
        if (!m_downloadFile)
            return; // the end was already handled
        // The bytes go to the disk before the rename, so that the destination's name is not given
        // to content the disk does not hold yet. A failed flush counts as a failed download.
        if (!flushToDisk(*m_downloadFile))
            m_downloadFailed = true;
        QV_LOG("close tempFileHandle ********************");
        m_downloadFile.reset();
        collected = m_downloadPath;
        m_downloadPath.clear();
        failed = m_downloadFailed;
    }
    // The server's error wins over the local one. A failed write, an oversized reply or a failed
    // flush with no server error is recorded as the write error.
    if (!error.isNull() || failed) {
        fail(error.isNull() ? platform::Error(kQVSyncOperationErrorDomain, kQVSyncOperationErrorWriteFailed,
                                              QStringLiteral("cannot write %1").arg(additionalPath()))
                            : error);
        QFile::remove(collected);
        finishedExecuting();
        return;
    }
    installDownloadedFile(collected);
    finishedExecuting();
}

// Shared by the whole-file and the delta download. It sets the outcome but does not end the
// operation; the caller does that afterwards.
void QVSyncOperation::installDownloadedFile(const QString& collected)
{
    platform::Error error;
    if (!installFile(delegate() ? delegate()->ownWriteMarks() : nullptr, collected, additionalPath(),
                     sourceFileInfo().value(NSFileModificationDate), &error)) {
        QFile::remove(collected);
        fail(error);
        return;
    }
    setSuccessful(true);
}

// ---- Delta downloads -----------------------------------------------------------------------

void QVSyncOperation::serverDidDownloadDeltaData(QSSServer* /*server*/, const QByteArray& data,
                                                 const QString& /*path*/, bool* abort)
{
    if (isCancelled()) {
        *abort = true;
        return;
    }
    // The delta is gathered in memory, unlike a whole file, and applied in one go by the finish
    // callback.
    const std::lock_guard lock(m_downloadMutex);
    m_deltaBuffer.append(data);
}

void QVSyncOperation::serverDidFinishDownloadingDeltaDataForFileAtPath(QSSServer* /*server*/,
                                                                       const QString& /*path*/,
                                                                       const platform::Error& error)
{
    if (!error.isNull()) {
        fail(error);
        finishedExecuting();
        return;
    }
    const QString destination = additionalPath();
    QByteArray delta;
    {
        const std::lock_guard lock(m_downloadMutex);
        // Takes the buffer and leaves an empty one, so the patching below runs without the lock.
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
        // When the root check refused the path, patchError is still null, and the error that check
        // recorded remains the last one.
        fail(patchError);
    }
    // After a successful install the rename has already taken this name away, so the removal
    // matters only for a patch that failed.
    QFile::remove(patched);
    QV_LOG("Finished downloading delta data ---------> Removed temp file %s", qPrintable(patched));
    finishedExecuting();
}

void QVSyncOperation::serverDidSendBodyData(QSSServer* /*server*/, qint64 /*bytesWritten*/,
                                            qint64 /*totalBytesWritten*/, qint64 /*totalBytesExpectedToWrite*/,
                                            float ratio, const QString& uploadPath)
{
    // The units are decimal: a ratio of 2500000 lies between kMega and kGiga and is logged as 2.50
    // MB/S.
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

// ---- Synchronous chunked download ----------------------------------------------------------

bool QVSyncOperation::_downloadFile(const QString& remotePath, const QString& localPath, quint64 chunkSize,
                                    const QVariantMap& remoteFileInfo, platform::Error* error)
{
    // The result is only returned: neither success nor the end of the operation is set here. The
    // error argument goes to installFile() alone, so a false from an earlier step leaves it as it
    // was.
    const std::shared_ptr<QSSServer> remote = server();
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
            isCancelled() ? QByteArray() : remote->downloadChunkForFile(remotePath, offset, chunkSize, &endOfFile);
        // An empty piece is an error only while the end is not reached; with the end set it is the
        // normal finish, as for an empty file. A cancelled download supplies an empty piece
        // without the end and so leaves by this way too.
        if (piece.isEmpty() && !endOfFile) {
            if (!isCancelled())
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
        // Advances by what arrived, not by the chunk size: if 100 bytes were asked for and 40
        // came, the next request starts at 40 and leaves no gap.
        offset += static_cast<quint64>(piece.size());
    }
    // Closed before the install, so nothing is written through this handle once the date is set
    // and the file renamed.
    file.reset();
    if (!installFile(delegate() ? delegate()->ownWriteMarks() : nullptr, collected, localPath,
                     remoteFileInfo.value(NSFileModificationDate), error)) {
        QFile::remove(collected);
        return false;
    }
    return true;
}

// Fetches the whole file again. The empty file information holds no modification date, so the
// installed file keeps the time it was written here.
bool QVSyncOperation::_patchLocalFile(const QString& localPath, const QString& remotePath, quint64 chunkSize,
                                      platform::Error* error)
{
    return _downloadFile(remotePath, localPath, chunkSize, {}, error);
}
