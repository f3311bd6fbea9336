// Renames and moves on the server.
#include "core/sync/QVRenameJob.h"

#include "core/server/QSSServer.h"
#include "core/sync/LIFOOperationQueue.h"
#include "core/sync/QVLocalFiles.h"
#include "platform/log/Log.h"

namespace {

qint64 wholeSecondsOf(const QVariant& date)
{
    return date.toDateTime().toSecsSinceEpoch();
}

} // namespace

void QVRenameJob::performRename()
{
    enqueue(&QVOperationScheduling::queueForUpload, [this] { renameBlock(); });
}

void QVRenameJob::renameBlock()
{
    const QVariantMap source = m_op.attributeOfRemoteFile(m_op.path());
    if (source.isEmpty()) {
        failSourceGone();
        return;
    }
    const QVariantMap destination = m_op.attributeOfRemoteFile(m_op.additionalPath());
    const bool destinationKnown = !destination.isEmpty();
    if (destinationKnown) {
        if (finishOnIdenticalDestination(source, destination))
            return;
        if (!resolveTakenDestination())
            return;
    }
    bool moved = m_op.server() && m_op.server()->moveItemAtPath(m_op.path(), m_op.additionalPath());
    // The other computer took the name after this one last heard from the
    // server: a conflict as one known before, not a failure to repeat.
    if (!moved && !destinationKnown && isOnServer(m_op.additionalPath()).value_or(false)) {
        // Or the other computer moved the source itself there first.
        if (!isOnServer(m_op.path()).value_or(true)) {
            failSourceGone();
            return;
        }
        // Or this computer's own file went up there as a new one first (its
        // folder compared with the server while the rename waited).
        if (source.value(NSFileType) != NSFileTypeDirectory && holdsSameContent().value_or(false)) {
            QV_LOG("%s already holds the content of %s, sent as a new file before the rename",
                   qPrintable(m_op.additionalPath()), qPrintable(m_op.path()));
            trashSource();
            return;
        }
        if (!resolveTakenDestination())
            return;
        moved = m_op.server()->moveItemAtPath(m_op.path(), m_op.additionalPath());
    }
    m_op.setSuccessful(moved);
    if (moved) {
        m_op.moveItemInRemoteSnapshot(m_op.path(), m_op.additionalPath());
    } else {
        QV_LOG("Error renaming or moving remote file or directory %s in %s\nError %s", qPrintable(m_op.path()),
               qPrintable(m_op.additionalPath()), "(null)");
    }
    m_op.finishedExecuting();
}

bool QVRenameJob::resolveTakenDestination()
{
    QV_LOG("Confict renaming or moving remote file or directory %s in %s\nWarning: %s", qPrintable(m_op.path()),
           qPrintable(m_op.additionalPath()), "Destination file already exist");
    m_op.resolveConflict();
    if (m_op.preferredConfilctReolutionMode() == kConflictModeKeepBoth)
        m_op.checkDestinationFile();
    if (!m_op.isCancelled())
        return true;
    m_op.fail();
    m_op.finishedExecuting();
    return false;
}

std::optional<bool> QVRenameJob::isOnServer(const QString& remotePath) const
{
    QVariantMap answer;
    const bool exists = m_op.server() && m_op.server()->fileExistsAtPathAdditionalInfo(remotePath, &answer);
    if (answer.isEmpty())
        return std::nullopt;
    return exists;
}

void QVRenameJob::failSourceGone()
{
    QV_LOG("Error renaming or moving remote file or directory %s in %s\nError %s", qPrintable(m_op.path()),
           qPrintable(m_op.additionalPath()), "Source file doesn't exist");
    m_op.fail(platform::Error(kQVSyncOperationErrorDomain, kQVSyncOperationErrorSourceGone,
                              QStringLiteral("Source file doesn't exist")));
    m_op.finishedExecuting();
}

bool QVRenameJob::finishOnIdenticalDestination(const QVariantMap& source, const QVariantMap& destination)
{
    if (wholeSecondsOf(destination.value(NSFileModificationDate)) != wholeSecondsOf(source.value(NSFileModificationDate)))
        return false;
    const bool sameFile = source.value(NSFileType) != NSFileTypeDirectory &&
                          destination.value(NSFileType) != NSFileTypeDirectory &&
                          source.value(NSFileSize) == destination.value(NSFileSize);
    if (!sameFile) {
        // Two folders of one time meeting under one name: the source still
        // there (or a server that cannot tell) means the rename is not done.
        if (isOnServer(m_op.path()).value_or(true))
            return false;
        // Already renamed (the change came back from the server).
        m_op.setSuccessful(true);
        m_op.finishedExecuting();
        return true;
    }
    // Size and time agree, yet the other computer's file of the same second
    // may hold another content: a conflict. Where the server cannot tell,
    // size and time decide.
    if (!holdsSameContent().value_or(true))
        return false;
    trashSource();
    return true;
}

std::optional<bool> QVRenameJob::holdsSameContent() const
{
    if (!m_op.server())
        return std::nullopt;
    const QString sourceDigest = m_op.server()->sha1WithFileAtPath(m_op.path()).trimmed();
    const QString destinationDigest = m_op.server()->sha1WithFileAtPath(m_op.additionalPath()).trimmed();
    if (sourceDigest.isEmpty() || destinationDigest.isEmpty())
        return std::nullopt;
    return sourceDigest.compare(destinationDigest, Qt::CaseInsensitive) == 0;
}

void QVRenameJob::trashSource()
{
    // The destination went up before the rename (sent as a new file meanwhile):
    // what is left is the source, whose content the destination keeps. The
    // trash keeps it with its versions all the same.
    QString trashed;
    const bool removed = m_op.server() && m_op.server()->trashFile(m_op.path(), &trashed);
    if (removed && !trashed.isEmpty()) {
        m_op.moveItemInRemoteSnapshot(m_op.path(), trashed);
        putBackWhenChangedMeanwhile(trashed);
    } else if (removed)
        m_op.removeItemInRemoteSnapshot(m_op.path());
    else
        QV_LOG("%s is already at %s; the source could not go to the trash", qPrintable(m_op.path()),
               qPrintable(m_op.additionalPath()));
    m_op.setSuccessful(removed);
    m_op.finishedExecuting();
}

// The contents were compared before the trash: the other computer's edit of
// the source may have reached the server in between. Such a source is no
// copy of the destination any more and comes back, both names staying (the
// change list brings the edit here). So does one whose destination has no
// digest to compare with any more (moved on by the other computer): an extra
// copy costs nothing, a lost edit does.
void QVRenameJob::putBackWhenChangedMeanwhile(const QString& trashed)
{
    const std::shared_ptr<QSSServer> server = m_op.server();
    const QString kept = server->sha1WithFileAtPath(trashed).trimmed();
    const QString destination = server->sha1WithFileAtPath(m_op.additionalPath()).trimmed();
    if (kept.isEmpty() || kept.compare(destination, Qt::CaseInsensitive) == 0)
        return;
    QString restored;
    if (m_op.restoreFromServerTrash(trashed, &restored)) {
        QV_LOG("%s changed on the server before it went to the trash: it is back at %s", qPrintable(m_op.path()),
               qPrintable(restored));
    } else {
        QV_LOG("%s changed on the server before it went to the trash, and stays there as %s", qPrintable(m_op.path()),
               qPrintable(trashed));
    }
}
