/*
 * Answers the engine's server calls from scripted fields and logs what was asked, so a test can
 * set a result first and inspect the traffic afterwards. Most calls append a text entry through
 * `record` and then answer from `accept` or a more specific field, while uploads log structured
 * chunks instead. Downloads replay scripted pieces to a delegate, inline or on a detached thread.
 * `mutex` guards the logs and the answer queues; `m_connectionMutex` separately guards the count
 * of running deliveries, which digest queries can be made to wait on.
 */
#include "RecordingServer.h"

#include <thread>

// Takes the non-recursive `mutex` itself, so a caller must not already hold it.
void RecordingServer::record(const QString& call)
{
    const std::lock_guard guard(mutex);
    calls << call;
}

QStringList RecordingServer::callsNamed(const QString& name) const
{
    const std::lock_guard guard(mutex);
    QStringList found;
    for (const QString& call : calls) {
        // The trailing space makes the name match whole: "delete" finds "delete /a" and yields
        // "/a", but skips "deleteTyped /a all ".
        if (call.startsWith(name + QLatin1Char(' ')))
            found << call.mid(name.size() + 1);
    }
    return found;
}

bool RecordingServer::trashFile(const QString& path, QString* trashedFile)
{
    record(QStringLiteral("trash ") + path);
    if (accept && trashedFile)
        *trashedFile = trashedPath;
    return accept;
}

bool RecordingServer::restoreFile(const QString& path, QString* originalFile)
{
    record(QStringLiteral("restore ") + path);
    // Two flags let a test accept the trash call and still refuse the restore that follows.
    const bool restored = accept && acceptRestore;
    if (restored && originalFile)
        *originalFile = restoredPath;
    return restored;
}

bool RecordingServer::deleteFileWithDeleteType(const QString& path, const QString& deleteType,
                                               const QStringList& versionsPaths, QVariantMap* info)
{
    // The three-argument `arg` substitutes in one pass, so a "%2" inside a path stays as it is.
    // With no versions the entry ends in a space.
    record(QStringLiteral("deleteTyped %1 %2 %3").arg(path, deleteType, versionsPaths.join(QLatin1Char(','))));
    if (accept && info)
        info->insert(versionInfo);
    return accept;
}

bool RecordingServer::deleteFile(const QString& path)
{
    record(QStringLiteral("delete ") + path);
    return accept;
}

bool RecordingServer::createDirectoryAtPath(const QString& path, bool, const QVariantMap&, platform::Error*)
{
    record(QStringLiteral("mkdir ") + path);
    return accept;
}

bool RecordingServer::fileExistsAtPathAdditionalInfo(const QString& path, QVariantMap* info)
{
    record(QStringLiteral("exists ") + path);
    // `info` stays untouched here, unlike for a missing item, so the caller can tell silence from
    // absence.
    if (!reachable)
        return false;
    if (existence.isEmpty() || missingPaths.contains(path)) {
        // As a server says so: no item, of no size.
        if (info)
            *info = {{QSSIsDirectory, false}, {QSSSize, quint64(0)}};
        return false;
    }
    if (info)
        *info = existence;
    return true;
}

std::unique_ptr<DirSnapshot> RecordingServer::snapshotForPath(const QString& path, const QVariantMap&)
{
    record(QStringLiteral("snapshot ") + path);
    // Runs with no lock held and before the tree is built, so a change it makes to `snapshotFiles`
    // shows in this answer.
    if (onSnapshot)
        onSnapshot(path);
    auto snapshot = std::make_unique<DirSnapshot>();
    snapshot->setRoot(DSNodeCreate("/", 0, 0, 0, DSNodeTypeDirectory));
    for (const QString& file : snapshotFiles) {
        snapshot->addItemAtPath(file, {{NSFileType, NSFileTypeRegular}, {NSFileSize, qint64(3)},
                                       {NSFileModificationDate, QDateTime::fromSecsSinceEpoch(1000, Qt::UTC)}});
    }
    return snapshot;
}

bool RecordingServer::moveItemAtPath(const QString& sourcePath, const QString& destinationPath)
{
    record(QStringLiteral("move %1 %2").arg(sourcePath, destinationPath));
    // Locked only after `record` has released the same mutex. Answers {false, true} refuse the
    // first move and grant the second; later moves get `accept`.
    const std::lock_guard guard(mutex);
    if (moveAnswers.empty())
        return accept;
    const bool moved = moveAnswers.front();
    moveAnswers.pop_front();
    return moved;
}

QString RecordingServer::sha1WithFileAtPath(const QString& path)
{
    record(QStringLiteral("sha1 ") + path);
    if (!waitForConnection()) {
        record(QStringLiteral("starved ") + path);
        return {};
    }
    // A path mapped to an empty string answers empty, not `sha1`.
    return sha1ByPath.value(path, sha1);
}

bool RecordingServer::waitForConnection()
{
    if (!oneConnection)
        return true;
    std::unique_lock lock(m_connectionMutex);
    // The count is tested before sleeping, so an idle connection returns at once; on time-out the
    // result is the predicate's last value.
    return m_connectionFree.wait_for(lock, kConnectionWaitLimit, [this] { return m_deliveries == 0; });
}

qint64 RecordingServer::uploadChunk(const QByteArray& chunk, const QVariantMap& fileInfo, QVariantMap* apiInfo)
{
    const Chunk sent{fileInfo.value(QSSOffset).toULongLong(), chunk.size(), fileInfo.value(QSSEOF).toBool(),
                     fileInfo.value(QSSAbort).toBool()};
    // An answer of 4 to a ten-byte chunk stores its first four bytes; -1 stores none, though the
    // attempt is still logged.
    qint64 answer = chunk.size();
    {
        const std::lock_guard guard(mutex);
        chunks << sent;
        if (!chunkAnswers.empty()) {
            answer = chunkAnswers.front();
            chunkAnswers.pop_front();
        }
        if (answer > 0)
            uploaded.append(chunk.left(answer));
    }
    // Called after the lock is released, so the callback may take `mutex` itself.
    if (onChunk)
        onChunk(sent);
    if (sent.eof && apiInfo)
        apiInfo->insert(versionInfo);
    return answer;
}

bool RecordingServer::createSymbolicLinkAtPath(const QString& path, const QString& destinationPath, const QVariantMap&,
                                               platform::Error*)
{
    record(QStringLiteral("symlink %1 %2").arg(path, destinationPath));
    return accept;
}

bool RecordingServer::unmarkFromDelete(const QString& path, const QString&, QVariantMap* info)
{
    record(QStringLiteral("unmark ") + path);
    if (accept && info)
        info->insert(versionInfo);
    return accept;
}

bool RecordingServer::markAsDeleted(const QString& path, QVariantMap* apiInfo)
{
    record(QStringLiteral("mark ") + path);
    if (accept && apiInfo)
        apiInfo->insert(versionInfo);
    return accept;
}

void RecordingServer::startDownloadingFileAtPathWithAsynchronousOperationDelegateIsVersion(
    const QString& path, const std::shared_ptr<QSServerAsynchronousOperationDelegate>& delegate, bool isVersion)
{
    record(QStringLiteral("download %1 %2").arg(path, isVersion ? QStringLiteral("version") : QStringLiteral("file")));
    {
        // The reply holds the connection from now until its last callback returned.
        const std::lock_guard lock(m_connectionMutex);
        // Counted before the thread starts; otherwise a digest query made right after this call
        // could find the connection free.
        ++m_deliveries;
    }
    // The thread shares ownership of the delegate but holds a plain `this`, so the server must
    // outlive the delivery.
    if (deliverAtOnce)
        deliverDownload(path, delegate);
    else
        std::thread([this, path, delegate] { deliverDownload(path, delegate); }).detach();
}

void RecordingServer::deliverDownload(const QString& path,
                                      const std::shared_ptr<QSServerAsynchronousOperationDelegate>& delegate)
{
    const auto begin = [&] { delegate->serverDidBeginDownloadingDataForFileAtPath(this, path); };
    // A lambda, so that the early return on abort still reaches the decrement below.
    const auto deliver = [&] {
        if (onDownload)
            onDownload(path);
        begin();
        for (const QByteArray& piece : downloadPieces) {
            if (piece == kNewAttempt) {
                begin();
                continue;
            }
            bool abort = false;
            delegate->serverDidDownloadData(this, piece, path, &abort);
            // An abort ends the reply with the aborted error in place of the scripted
            // `downloadError`.
            if (abort) {
                delegate->serverDidFinishDownloadingDataForFileAtPath(
                    this, path, platform::Error(kQSSServerDownloadErrorDomain, kQSSServerDownloadErrorAborted));
                return;
            }
        }
        delegate->serverDidFinishDownloadingDataForFileAtPath(this, path, downloadError);
    };
    deliver();
    {
        const std::lock_guard lock(m_connectionMutex);
        // Changed under the mutex so that a waiter cannot miss it between testing the count and
        // going to sleep.
        --m_deliveries;
    }
    m_connectionFree.notify_all();
}
