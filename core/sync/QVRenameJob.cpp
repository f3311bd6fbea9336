// Renames and moves on the server.
#include "core/sync/QVRenameJob.h"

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
    enqueue(m_op.delegate() ? m_op.delegate()->queueForUpload() : nullptr, [this] { renameBlock(); });
}

void QVRenameJob::renameBlock()
{
    const QVariantMap source = m_op.attributeOfRemoteFile(m_op.path());
    if (source.isEmpty()) {
        QV_LOG("Error renaming or moving remote file or directory %s in %s\nError %s", qPrintable(m_op.path()),
               qPrintable(m_op.additionalPath()), "Source file doesn't exist");
        m_op.fail();
        m_op.finishedExecuting();
        return;
    }
    const QVariantMap destination = m_op.attributeOfRemoteFile(m_op.additionalPath());
    if (!destination.isEmpty()) {
        if (wholeSecondsOf(destination.value(NSFileModificationDate)) ==
            wholeSecondsOf(source.value(NSFileModificationDate))) {
            // Already renamed (the change came back from the server).
            m_op.setSuccessful(true);
            m_op.finishedExecuting();
            return;
        }
        QV_LOG("Confict renaming or moving remote file or directory %s in %s\nWarning: %s", qPrintable(m_op.path()),
               qPrintable(m_op.additionalPath()), "Destination file already exist");
        m_op.resolveConflict();
        if (m_op.preferredConfilctReolutionMode() == kConflictModeKeepBoth)
            m_op.checkDestinationFile();
        if (m_op.isCancelled()) {
            m_op.fail();
            m_op.finishedExecuting();
            return;
        }
    }
    const bool moved = m_op.server() && m_op.server()->moveItemAtPath(m_op.path(), m_op.additionalPath());
    m_op.setSuccessful(moved);
    if (moved) {
        m_op.moveItemInRemoteSnapshot(m_op.path(), m_op.additionalPath());
    } else {
        QV_LOG("Error renaming or moving remote file or directory %s in %s\nError %s", qPrintable(m_op.path()),
               qPrintable(m_op.additionalPath()), "(null)");
    }
    m_op.finishedExecuting();
}
