// How a sync operation ends: its own end, the end of its parent after the
// last child, and the end of a pass when the last top-level operation of the
// engine's queue ends (status reset and, in backup mode, the history record).
#include "core/sync/QVSyncOperation.h"

#include "core/net/QVClock.h"
#include "core/sync/QVBackupSetRecorder.h"
#include "core/sync/QVOperationStatus.h"
#include "core/sync/QVSyncOperationQueue.h"
#include "core/sync/QVTransferFeed.h"
#include "platform/log/Log.h"

#include <QDateTime>

#include <algorithm>

namespace {

const QString kCompletedAtKey = QStringLiteral("at");
const QString kCompletedPathKey = QStringLiteral("path");
const QString kFailedKey = QStringLiteral("failed");
const QString kCompletedAtFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
constexpr double kMillisecondsPerSecond = 1000.0;

QVBackupSetRecorder::PassInfo passInfo(QVOperationStatus& status)
{
    return {status.info(QVOperationStatus::Kind::Uploading), status.info(QVOperationStatus::Kind::Enqueueing),
            status.info(QVOperationStatus::Kind::Scanning), status.info(QVOperationStatus::Kind::Diff)};
}

QDateTime dateOf(const QVClock& clock)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(clock.now() * kMillisecondsPerSecond));
}

} // namespace

void QVSyncOperation::finishedExecuting()
{
    finishExecuting(false);
}

void QVSyncOperation::finishedExecutingSymLink()
{
    finishExecuting(true);
}

void QVSyncOperation::finishExecuting(bool symbolicLink)
{
    const Ptr keepAlive = self();
    const platform::RecursiveLock::Guard guard(m_lock);
    // No pause before the end is reported: finish() drops the operation from
    // its queue before it returns, and every report below runs in order under
    // this lock, so nothing is left to settle. A pause here held the lock of
    // every ending transfer and cost a worker thread 5 ms per file.
    if (!m_children.empty() || isFinished() || (m_feed && m_feed->hasRemaining()))
        return;
    if (!symbolicLink)
        reportCompletion();
    if (!successful())
        QV_LOG("Finished %s operation %d", qPrintable(path()), 0);
    finish();
    if (m_fedBy)
        m_fedBy->release();
    if (symbolicLink)
        reportCompletion();
    if (const Ptr parent = parentOperation())
        endParent(parent, symbolicLink);
    else
        endPass(symbolicLink);
}

void QVSyncOperation::reportCompletion()
{
    if (const auto owner = delegate())
        owner->didCompleteOperation(this);
}

void QVSyncOperation::endParent(const Ptr& parent, bool symbolicLink)
{
    {
        const platform::RecursiveLock::Guard guard(parent->m_lock);
        parent->dropChild(*this);
        // A file set aside is no failure of its folder: nothing is retried for it.
        parent->setSuccessful(parent->successful() && (successful() || isSetAside()));
    }
    parent->finishExecuting(symbolicLink);
}

void QVSyncOperation::endPass(bool symbolicLink)
{
    const auto owner = delegate();
    if (!owner || !owner->operationQueue() || owner->operationQueue()->operationCount() != 0)
        return;
    QVOperationStatus status(*owner, isBackupMode());
    const platform::RecursiveLock::Guard guard(owner->clientLock());
    QList<QVOperationStatus::Kind> cleared = {QVOperationStatus::Kind::Enqueueing, QVOperationStatus::Kind::Scanning,
                                              QVOperationStatus::Kind::Uploading};
    if (symbolicLink)
        cleared << QVOperationStatus::Kind::Downloading;
    cleared << QVOperationStatus::Kind::Diff;

    const quint64 failed = owner->takeFailedOperationCount();
    const bool recorded = status.isBackup() && !symbolicLink && !owner->operationForBackupType();
    if (status.isBackup() && failed > 0) {
        if (recorded)
            QVBackupSetRecorder::recordIncomplete(path(), backup_session_identifier(), passInfo(status),
                                                  dateOf(*clock()), failed);
        endIncompletePass(status, failed, symbolicLink);
    } else if (status.isBackup()) {
        const QDateTime now = dateOf(*clock());
        if (recorded)
            QVBackupSetRecorder::record(path(), backup_session_identifier(), passInfo(status), now);
        QVariantMap completed{{kCompletedAtKey, now.toString(kCompletedAtFormat)}};
        if (!symbolicLink)
            completed.insert(kCompletedPathKey, path());
        status.makeCurrent(QVOperationStatus::Kind::Completed);
        status.replace(QVOperationStatus::Kind::Completed, completed);
    } else {
        // Sync mode clears the same statuses for both endings, Downloading included.
        cleared = {QVOperationStatus::Kind::Enqueueing, QVOperationStatus::Kind::Scanning,
                   QVOperationStatus::Kind::Uploading, QVOperationStatus::Kind::Downloading,
                   QVOperationStatus::Kind::Diff};
        status.makeCurrent(QVOperationStatus::Kind::Completed);
    }
    for (QVOperationStatus::Kind kind : cleared)
        status.replace(kind, {});
}

// Items failed: the pass is not a finished backup; the status says so, the
// history keeps it as a failed session, and the service tries them again later.
void QVSyncOperation::endIncompletePass(QVOperationStatus& status, quint64 failed, bool symbolicLink)
{
    QV_LOG("********* Incomplete BackupSet Path: %s, %llu items failed, %s", qPrintable(path()),
           static_cast<unsigned long long>(failed), qPrintable(backup_session_identifier()));
    QVariantMap incomplete{{kCompletedAtKey, dateOf(*clock()).toString(kCompletedAtFormat)}, {kFailedKey, failed}};
    if (!symbolicLink)
        incomplete.insert(kCompletedPathKey, path());
    status.makeCurrent(QVOperationStatus::Kind::Incomplete);
    status.replace(QVOperationStatus::Kind::Incomplete, incomplete);
}
