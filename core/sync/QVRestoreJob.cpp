// Restore from the trash and undelete.
#include "core/sync/QVRestoreJob.h"

#include "core/snapshot/DirSnapshot.h"
#include "core/sync/LIFOOperationQueue.h"
#include "core/sync/QVLocalFiles.h"

// Only an upload gets queued; with another direction the job ends through endUnserved and the
// server is not asked.
void QVRestoreJob::performRestore()
{
    if (m_op.direction() != kDirectionUpload) {
        endUnserved("performRestore");
        return;
    }
    enqueue(&QVOperationScheduling::queueForUpload, [this] {
        QString restoredTo;
        const bool restored = m_op.server() && m_op.server()->restoreFile(m_op.path(), &restoredTo);
        m_op.setSuccessful(restored);
        if (restored) {
            // The server reports where the item landed, so that path replaces the additional path
            // before the cached entry moves there from its trash path.
            m_op.setAdditionalPath(restoredTo);
            m_op.moveItemInRemoteSnapshot(m_op.path(), restoredTo);
        }
        m_op.finishedExecuting();
    });
}

void QVRestoreJob::unmakrFromDelete()
{
    if (m_op.direction() != kDirectionDownload) {
        endUnserved("unmakrFromDelete");
        return;
    }
    enqueue(&QVOperationScheduling::queueForDownload, [this] {
        const std::shared_ptr<QSSServer> remote = m_op.server();
        QVariantMap info;
        // Without a server this is false, so the block below can use remote unchecked.
        const bool unmarked = remote && remote->unmarkFromDelete(m_op.path(), m_op.additionalPath(), &info);
        m_op.setSuccessful(unmarked);
        if (unmarked) {
            m_op.mergeUserInfo(info);
            QVariantMap item;
            // The returned bool is ignored: an empty item leaves the cached snapshot as it was,
            // and the operation still counts as successful.
            remote->fileExistsAtPathAdditionalInfo(m_op.path(), &item);
            if (QVLocalFiles::isDirectory(item)) {
                if (const std::unique_ptr<DirSnapshot> folder = remote->snapshotForPath(m_op.path(), {}))
                    m_op.addPartialSnapToRemoteSnapshot(*folder, m_op.path());
            } else if (!item.isEmpty()) {
                m_op.addItemToRemoteSnapshot(m_op.path(), item);
            }
        }
        // Reached on failure too, after the success flag and snapshot are settled.
        m_op.finishedExecuting();
    });
}
