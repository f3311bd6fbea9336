// The chunked sending loop of an upload: chunks read ahead from the file and
// sent one after the other, each with its retries, the progress reports, the
// abort message, resumption from an earlier run's acknowledged offset, and a
// last chunk that is never sent twice once the server holds the file.
#include "core/sync/QVUploadJob.h"

#include "core/net/QVClock.h"
#include "core/sync/QVRemoteWayClearer.h"
#include "core/sync/QVUploadJournal.h"
#include "core/sync/QVUploadSource.h"
#include "platform/log/Log.h"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr int kChunkRetryLimit = 3;
constexpr double kPercent = 100.0;
constexpr quint64 kFallbackChunkSize = 26214400;
// Replies that refuse the item itself (a name or a size the server does not
// take): unlike a fault of the server or the connection, a conflict, the
// quota, or a request to slow down, they stay the same however often asked.
constexpr int kPermanentRefusals[] = {400, 410, 413, 414, 415, 422};
// Replies to a chunk that goes on from an offset which say the server holds
// no such earlier part (no upload in progress, another one, an offset past
// what it received). A fault of the server or of the connection says nothing
// about that part.
constexpr int kEarlierPartGone[] = {404, 409, 410};

bool isPermanentRefusal(int status)
{
    return std::find(std::begin(kPermanentRefusals), std::end(kPermanentRefusals), status)
           != std::end(kPermanentRefusals);
}

bool isEarlierPartGone(int status)
{
    return std::find(std::begin(kEarlierPartGone), std::end(kEarlierPartGone), status) != std::end(kEarlierPartGone);
}

} // namespace

void QVUploadJob::sendAbort(const QString& remotePath)
{
    if (const std::shared_ptr<QSSServer> remote = m_op.server())
        remote->uploadChunk(QByteArray(), {{QSSOffset, 0}, {QSSAbort, true}, {QSSFilePath, remotePath}}, nullptr);
}

bool QVUploadJob::serverHoldsDigest(const QString& remotePath, const QString& digest) const
{
    const std::shared_ptr<QSSServer> remote = m_op.server();
    if (!remote || digest.isEmpty())
        return false;
    return remote->sha1WithFileAtPath(remotePath).trimmed().compare(digest, Qt::CaseInsensitive) == 0;
}

QVUploadJob::ChunkAttempts QVUploadJob::sendChunkWithRetries(const QByteArray& chunk, const QVariantMap& fileInfo,
                                                             bool isGZip, QVariantMap* apiReturnedInfo,
                                                             const QString& sentDigest)
{
    const std::shared_ptr<QSSServer> remote = m_op.server();
    const QString remotePath = fileInfo.value(QSSFilePath).toString();
    const qint64 length = chunk.size();
    ChunkAttempts result;
    for (int attempt = 0; attempt < kChunkRetryLimit; ++attempt) {
        result.lastStart = m_op.clock()->now();
        if (attempt > 0) {
            // The reply to the last chunk may be what was lost: a file the
            // server holds already is not sent again as a second version.
            if (serverHoldsDigest(remotePath, sentDigest)) {
                QV_LOG("The server holds %s already; the last chunk is not sent again.", qPrintable(remotePath));
                result.accepted = true;
                result.written = length;
                return result;
            }
            QV_LOG("Retrying sending chunk for file %s.", qPrintable(remotePath));
        }
        QVariantMap reply;
        result.written = isGZip ? remote->uploadGZippedChunk(chunk, fileInfo)
                                : remote->uploadChunk(chunk, fileInfo, &reply);
        result.accepted = result.written >= 1 || (result.written == 0 && length == 0);
        // Only the version a last chunk made shows that the file is stored.
        if (result.accepted && !isGZip && fileInfo.value(QSSEOF).toBool() && !reply.contains(kQSSVersionPathKey)) {
            QV_LOG("The server took the last chunk of %s without naming a version; the file is not stored",
                   qPrintable(remotePath));
            result.accepted = false;
        }
        if (result.accepted) {
            if (apiReturnedInfo)
                apiReturnedInfo->insert(reply);
            return result;
        }
        result.anyFailed = true;
        // Sending the same bytes again cannot change such an answer.
        const int refusalStatus = reply.value(kQSSRefusalStatusKey).toInt();
        result.earlierPartGone = isEarlierPartGone(refusalStatus);
        if (isPermanentRefusal(refusalStatus)) {
            result.refusal = reply.value(kQSSRefusalReasonKey).toString();
            return result;
        }
        // Nor this one before what stands in the way is gone.
        if (QVRemoteWayClearer::isConflictStatus(refusalStatus)) {
            result.conflict = true;
            return result;
        }
        if (length > 0) {
            QV_LOG("An error occurred while sending chunk for file \"%s\": (written %ld bytes out of %lu).",
                   qPrintable(remotePath), static_cast<long>(result.written), static_cast<unsigned long>(length));
        }
    }
    return result;
}

void QVUploadJob::reportChunkProgress(qint64 sent, qint64 size, qint64 length, double chunkTime)
{
    const double percent = double(sent) / double(size) * kPercent;
    if (percent > kPercent) {
        QV_LOG("Percent***** %f, Current Offset %lu, Total Size %lu", percent, static_cast<unsigned long>(sent),
               static_cast<unsigned long>(size));
    }
    const double chunksPerFile = double(size) / double(length);
    const double remaining =
        static_cast<float>(chunksPerFile * chunkTime) - (double(sent) / double(length) * chunkTime);
    if (const auto owner = m_op.delegate())
        owner->operationTransferDidProgressAt(&m_op, percent, remaining, chunkTime);
}

bool QVUploadJob::_uploadFile(const QString& localPath, const QString& remotePath, bool isGZip,
                                  quint64 chunkSize, const QVariantMap& fileInfo, QVariantMap* apiReturnedInfo,
                                  platform::Error* /*error*/)
{
    return sendFile(localPath, remotePath, SendPlan {isGZip, chunkSize, false}, fileInfo, apiReturnedInfo)
           == SendOutcome::Sent;
}

QVUploadJob::SendOutcome QVUploadJob::sendFile(const QString& localPath, const QString& remotePath,
                                                       const SendPlan& plan, const QVariantMap& fileInfo,
                                                       QVariantMap* apiReturnedInfo)
{
    const std::shared_ptr<QSSServer> remote = m_op.server();
    const quint64 chunkSize = plan.chunkSize == 0 ? kFallbackChunkSize : plan.chunkSize;
    QVUploadSource source(localPath, qint64(chunkSize));
    if (!remote || !source.open()) {
        QV_LOG("Cannot read %s for upload", qPrintable(localPath));
        return SendOutcome::Failed;
    }
    const qint64 size = source.size();
    const bool journaled = plan.resumable && !plan.isGZip;
    QVUploadJournal journal(remotePath, journalService());
    QVUploadJournal::Entry entry = journaled ? beginJournaledUpload(journal, source, localPath) : newUploadEntry();
    bool resumed = entry.offset > 0;
    quint64 offset = quint64(entry.offset);
    qint64 sent = entry.offset;
    double chunkTime = 0;
    const QVClock& time = *m_op.clock();
    for (;;) {
        // A pause lets the chunk on its way arrive and holds back the next.
        if (const auto owner = m_op.delegate())
            owner->waitWhileTransfersHeld(&m_op);
        if (m_op.isCancelled()) {
            sendAbort(remotePath);
            if (journaled)
                journal.clear();
            return SendOutcome::Failed;
        }
        const std::optional<QByteArray> read = source.nextChunk();
        if (!read) {
            QV_LOG("Cannot read %s for upload", qPrintable(localPath));
            return SendOutcome::Failed;
        }
        const QByteArray& chunk = *read;
        const qint64 length = chunk.size();
        const qint64 position = source.position();
        const bool last = position >= size;
        // What went out must be one state of the file, not a mix of two.
        if (source.changed()) {
            sendAbort(remotePath);
            if (journaled)
                journal.clear();
            return SendOutcome::SourceChanged;
        }
        QVariantMap chunkInfo{{QSSOffset, offset},
                              {QSSMtime, fileInfo.value(NSFileModificationDate)},
                              {QSSEOF, last},
                              {QSSFilePath, remotePath}};
        if (!entry.uploadId.isEmpty())
            chunkInfo.insert(QSSUploadIdentifier, entry.uploadId);
        const ChunkAttempts attempts = sendChunkWithRetries(chunk, chunkInfo, plan.isGZip, apiReturnedInfo,
                                                            last ? source.digest() : QString());
        // A resumed chunk that the server refuses for want of the earlier
        // part: start over from the first byte. A failed connection or a
        // fault of the server keeps the record for the next try.
        if (resumed && !attempts.accepted && attempts.earlierPartGone) {
            QV_LOG("The server holds no earlier part of %s; sending it from the start", qPrintable(remotePath));
            resumed = false;
            if (!source.startAt(0))
                return SendOutcome::Failed;
            entry = newUploadEntry();
            journal.record(localPath, source.stamp(), entry);
            offset = 0;
            sent = 0;
            continue;
        }
        resumed = false;
        if (attempts.conflict) {
            if (journaled)
                journal.clear();
            return SendOutcome::Conflict;
        }
        if (!attempts.refusal.isEmpty()) {
            m_op.fail(platform::Error(kQVSyncOperationErrorDomain, kQVSyncOperationErrorRefused, attempts.refusal));
            // What the server took of the file so far counts against the space until it is dropped.
            if (offset > 0)
                sendAbort(remotePath);
            if (journaled)
                journal.clear();
            return SendOutcome::Refused;
        }
        const qint64 written = attempts.written;
        if (attempts.anyFailed)
            chunkTime = 0;
        if (attempts.accepted && written > 0 && !last) {
            sent += written;
            if (chunkTime == 0)
                chunkTime = std::floor(std::max(0.0, time.now() - attempts.lastStart));
            reportChunkProgress(sent, size, length, chunkTime);
        }
        const bool chunkDone = attempts.accepted && written >= length;
        if (last || !chunkDone) {
            // A failed chunk keeps the record: a later try goes on from there,
            // under the same identifier.
            if (journaled && last && chunkDone)
                journal.clear();
            return last && chunkDone ? SendOutcome::Sent : SendOutcome::Failed;
        }
        offset += static_cast<quint64>(written);
        entry.offset = qint64(offset);
        if (journaled)
            journal.record(localPath, source.stamp(), entry);
    }
}

QVUploadJournal::Service QVUploadJob::journalService() const
{
    return m_op.isBackupMode() ? QVUploadJournal::Service::Backup : QVUploadJournal::Service::Sync;
}

QVUploadJournal::Entry QVUploadJob::newUploadEntry()
{
    return {0, QUuid::createUuid().toString(QUuid::WithoutBraces)};
}

QVUploadJournal::Entry QVUploadJob::beginJournaledUpload(QVUploadJournal& journal, QVUploadSource& source,
                                                             const QString& localPath)
{
    const std::optional<QVUploadJournal::Entry> earlier = journal.entryFor(localPath, source.stamp());
    if (earlier && earlier->offset > 0) {
        if (source.startAt(earlier->offset)) {
            QV_LOG("Resuming the upload of %s at byte %lld", qPrintable(localPath),
                   static_cast<long long>(earlier->offset));
            return *earlier;
        }
        source.startAt(0);
    }
    // An earlier run may have sent the whole file in one chunk whose reply it
    // never saw: the same identifier lets the server answer with the version
    // that chunk made. Recorded before anything is sent, for the same reason.
    QVUploadJournal::Entry entry = newUploadEntry();
    if (earlier && !earlier->uploadId.isEmpty())
        entry.uploadId = earlier->uploadId;
    journal.record(localPath, source.stamp(), entry);
    return entry;
}
