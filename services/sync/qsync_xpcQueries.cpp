// Remote-tree queries, sharing, event control and moving files in. What is
// not served yet answers an empty value and says so in the log, so that
// clients written against the whole interface already work.
#include "services/sync/qsync_xpc.h"

#include "core/snapshot/DirSnapshot.h"
#include "core/snapshot/FileAttributeKeys.h"
#include "core/sync/QVSyncOperation.h"
#include "platform/log/Log.h"

namespace {

void notServedYet(const char* method) { QV_LOG("%s is not served yet", method); }

// An operation as clients see it; the bus has no null, so an operation without options has none.
QVariantMap operationDictionary(const QVSyncOperation& operation)
{
    QVariantMap dictionary{{"path", operation.path()}, {"additionalPath", operation.additionalPath()},
                           {"type", quint32(operation.type())}, {"direction", quint32(operation.direction())},
                           {"successful", operation.successful()}};
    if (!operation.options().isEmpty())
        dictionary.insert("options", operation.options());
    return dictionary;
}

} // namespace

void qsync_xpc::remoteFileInfo(const QString& path, Reply<QVariantMap> reply)
{
    QVariantMap info;
    m_snapshotQueue.sync([&] {
        if (!m_remoteSnapshot || path.isEmpty())
            return;
        info = m_remoteSnapshot->attributesOfItemAtPath(path);
        if (!info.isEmpty())
            info.insert(DirSnapshotNodePathKey, path);
    });
    reply(info);
}

void qsync_xpc::linkForSharingFile(const QString&, bool, Reply<QString> reply)
{
    notServedYet(__func__);
    reply(QString());
}

void qsync_xpc::sendSharingFileByEmail(const QString&, bool, const QStringList&, Reply<bool> reply)
{
    notServedYet(__func__);
    reply(false);
}

void qsync_xpc::pauseUploadingFSEvent() { notServedYet(__func__); }
void qsync_xpc::resumeUploadingFSEvent() { notServedYet(__func__); }
void qsync_xpc::pauseCacheFSEvent() { notServedYet(__func__); }
void qsync_xpc::resumeCacheFSEvent() { notServedYet(__func__); }
void qsync_xpc::pauseFSEventOnPath(const QString&) { notServedYet(__func__); }
void qsync_xpc::resumeFSEventOnPath(const QString&) { notServedYet(__func__); }

void qsync_xpc::contentOfDirectoryAtPath(const QString&, bool, bool, Reply<QVariantList> reply)
{
    notServedYet(__func__);
    reply({});
}

void qsync_xpc::directoriesAtPath(const QString&, Reply<QVariantList> reply)
{
    notServedYet(__func__);
    reply({});
}

void qsync_xpc::directoriesNotInSyncAtRemoteDirecory(const QString&, Reply<QVariantList> reply)
{
    notServedYet(__func__);
    reply({});
}

void qsync_xpc::countDirectoriesAtPath(const QString&, Reply<qint64> reply)
{
    notServedYet(__func__);
    reply(0);
}

void qsync_xpc::pendingOperationOnPath(const QString&, Reply<bool> reply)
{
    notServedYet(__func__);
    reply(false);
}

void qsync_xpc::pendingOperationOnRemotePath(const QString&, Reply<bool> reply)
{
    notServedYet(__func__);
    reply(false);
}

void qsync_xpc::localSnapshotChanged(const QString&, bool) { notServedYet(__func__); }

// Each pending top-level operation, followed by its child operations.
void qsync_xpc::allPendingOperations(Reply<QVariantList> reply)
{
    QVariantList pending;
    if (const auto current = engine()) {
        for (const auto& operation : current->pendingOperations()) {
            pending << operationDictionary(*operation);
            for (const auto& child : operation->childOperations())
                pending << operationDictionary(*child);
        }
    }
    reply(pending);
}

void qsync_xpc::remoteSnapshot(Reply<QString> reply)
{
    notServedYet(__func__);
    reply(QString());
}

void qsync_xpc::copyLocalFile(const QString&, const QString&) { notServedYet(__func__); }
void qsync_xpc::moveLocalFile(const QString&, const QString&) { notServedYet(__func__); }
