// File-system event control: clients that change watched folders themselves
// pause the engine's watching around their work, and the pending-work
// queries.
#include "services/sync/qsync_xpc.h"

#include "services/common/ServiceOperations.h"

#include "core/sync/QVSyncOperation.h"
#include "platform/paths/PathContainment.h"

namespace {

// The operation, then each child followed by its own children.
void appendDepthFirst(const QVSyncOperation& operation, QVariantList& list)
{
    list << serviceoperations::operationInfo(operation);
    for (const auto& child : operation.childOperations())
        appendDepthFirst(*child, list);
}

} // namespace

void qsync_xpc::pauseUploadingFSEvent() { pauseFSEventOnPath(m_uploadingDir); }
void qsync_xpc::resumeUploadingFSEvent() { resumeFSEventLater([this] { return m_uploadingDir; }); }
void qsync_xpc::pauseCacheFSEvent() { pauseFSEventOnPath(m_cacheDir); }
void qsync_xpc::resumeCacheFSEvent() { resumeFSEventLater([this] { return m_cacheDir; }); }

void qsync_xpc::pauseFSEventOnPath(const QString& path)
{
    const auto current = engine();
    if (current && !path.isEmpty())
        current->removeFSEventStreamOnPath(path);
}

void qsync_xpc::resumeFSEventOnPath(const QString& path)
{
    resumeFSEventLater([path] { return path; });
}

// Events of the changes made before the resume would be taken for the
// user's: the stream starts with the events of the moment it is made.
void qsync_xpc::resumeFSEventLater(std::function<QString()> path)
{
    onMainQueueAfter(kFSEventResumeDelay, [this, path = std::move(path)] {
        const QString resumed = path();
        const auto current = engine();
        if (current && !resumed.isEmpty())
            current->addFSEventStreamOnPath(resumed);
    });
}

// A folder awaiting its first pass counts as pending as a whole.
void qsync_xpc::pendingOperationOnPath(const QString& path, Reply<bool> reply)
{
    bool awaitingFirstPass = false;
    {
        QMutexLocker lock(&m_mutex);
        for (const QString& folder : std::as_const(m_localPathToFix))
            awaitingFirstPass = awaitingFirstPass || (!path.isEmpty() && platform::paths::isAtOrBelow(path, folder));
    }
    if (awaitingFirstPass) {
        reply(true);
        return;
    }
    const QString remotePath = path.isEmpty() ? QString() : remotePathOfLocalSyncPath(path);
    if (remotePath.isEmpty())
        reply(false);
    else
        pendingOperationOnRemotePath(remotePath, reply);
}

void qsync_xpc::allPendingOperations(Reply<QVariantList> reply)
{
    QVariantList pending;
    if (const auto current = engine()) {
        for (const auto& operation : current->pendingOperations())
            appendDepthFirst(*operation, pending);
    }
    reply(pending);
}
