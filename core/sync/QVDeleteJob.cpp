// Deletes on the server or on the local disk, and the remote snapshot after them.
#include "core/sync/QVDeleteJob.h"

#include "core/server/QSSServer.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/snapshot/FileAttributeKeys.h"
#include "core/sync/LIFOOperationQueue.h"
#include "core/sync/QVLocalFiles.h"
#include "core/util/StringAdditions.h"
#include "platform/log/Log.h"

namespace {

const QString kTrashFolder = QStringLiteral("/Trash");
const QString kFolderContents = QStringLiteral("*");

QString lastComponentOf(const QString& path)
{
    return path.section(QLatin1Char('/'), -1);
}

QString parentFolderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString childPathOf(const QString& relative, const DSNode* child)
{
    return relative + QLatin1Char('/') + QString::fromUtf8(child->name().data(), qsizetype(child->name().size()));
}

QVariantList itemKey(const DSNode& node)
{
    return {int(node.type), qint64(node.size), qint64(node.mtime)};
}

void addItemsBelow(const DSNode& node, const QString& relative, QVariantMap* items)
{
    for (const DSNode* child : node.children()) {
        const QString childPath = childPathOf(relative, child);
        items->insert(childPath, itemKey(*child));
        if (child->isDirectory())
            addItemsBelow(*child, childPath, items);
    }
}

// Whether the known items hold everything below the server's node (a folder
// of the same kind, a file of the same size and time). When not, *wholly
// receives the items below it that are known with all they hold, for a
// delete that spares the rest.
bool collectKnownItems(const DSNode& server, const QString& relative, const QVariantMap& known, QStringList* wholly)
{
    QStringList mine;
    bool all = true;
    for (const DSNode* child : server.children()) {
        const QString childPath = childPathOf(relative, child);
        const QVariantList seen = known.value(childPath).toList();
        QStringList inner;
        bool knownChild = !seen.isEmpty() && seen.value(0).toInt() == child->type;
        if (knownChild && child->isDirectory())
            knownChild = collectKnownItems(*child, childPath, known, &inner);
        else if (knownChild)
            knownChild = seen == itemKey(*child);
        if (knownChild) {
            mine << childPath;
        } else {
            all = false;
            mine << inner;
        }
    }
    if (!all)
        *wholly << mine;
    return all;
}

} // namespace

void QVDeleteJob::performDelete()
{
    LIFOOperationQueue* queue = m_op.delegate() ? m_op.delegate()->queueForDelete() : nullptr;
    if (m_op.direction() == kDirectionUpload)
        enqueue(queue, [this] { deleteOnServer(); });
    else
        enqueue(queue, [this] { deleteLocally(); });
}

void QVDeleteJob::deleteLocally()
{
    const QString target = m_op.path();
    if (QVLocalFiles::itemExists(target)) {
        const auto marks = markOwnWrite(target);
        m_op.setSuccessful(confineLocalWrite(target) && QVLocalFiles::removeItemAtPath(target));
    } else {
        m_op.setSuccessful(true);
    }
    m_op.finishedExecuting();
}

void QVDeleteJob::deleteOnServer()
{
    const QString target = m_op.path();
    const QString deleteType = m_op.options().value(kQVOperationOptionDeleteType).toString();
    if (lastComponentOf(target) != kFolderContents && m_op.attributeOfRemoteFile(target).isEmpty()) {
        // Nothing to delete.
        m_op.setSuccessful(true);
        m_op.finishedExecuting();
        return;
    }
    if (deleteOnlyKnownItems(target))
        return;
    QString trashedPath;
    const std::optional<bool> deleted = requestServerDelete(deleteType, &trashedPath);
    if (!deleted) {
        m_op.fail();
        m_op.finishedExecuting();
        return;
    }
    m_op.setSuccessful(*deleted);
    if (!*deleted && m_op.server()->fileExistsAtPathAdditionalInfo(target, nullptr)) {
        QV_LOG("Error deleting remote file or directory %s\nError %s", qPrintable(target), "(null)");
        m_op.finishedExecuting();
        return;
    }
    if (!*deleted && !m_op.isBackupMode()) {
        // Gone from the server, but not by this delete: the other computer
        // moved or deleted it first, and the change list tells where it went.
        // The snapshot keeps it until then, so that a move can still find it.
        QV_LOG("%s was no longer on the server to delete", qPrintable(target));
        m_op.fail(platform::Error(kQVSyncOperationErrorDomain, kQVSyncOperationErrorSourceGone,
                                  QStringLiteral("Source file doesn't exist")));
        m_op.finishedExecuting();
        return;
    }
    updateSnapshotAfterDelete(deleteType, trashedPath);
    m_op.finishedExecuting();
}

std::optional<bool> QVDeleteJob::requestServerDelete(const QString& deleteType, QString* trashedPath)
{
    const std::shared_ptr<QSSServer> remote = m_op.server();
    const QString target = m_op.path();
    const QVariantMap settings = m_op.options();
    if (!remote)
        return std::nullopt;
    if (settings.contains(kQVOperationOptionTrash)) {
        const bool trashed = remote->trashFile(target, trashedPath);
        m_op.setAdditionalPath(trashed ? *trashedPath : QString());
        return trashed;
    }
    if (!m_op.isBackupMode())
        return remote->deleteFile(target);
    const bool versionDelete =
        deleteType == kQVDeleteTypeVersions || deleteType == kQVDeleteTypeLast || deleteType == kQVDeleteTypeAll;
    // In backup mode the remote path is the local path: what still exists
    // locally is only ever deleted version by version.
    if (!versionDelete && QVLocalFiles::itemExists(target)) {
        QV_LOG("Unable to delete file!");
        return std::nullopt;
    }
    if (deleteType == kQVDeleteTypeAll || deleteType == kQVDeleteTypeLast)
        return remote->deleteFileWithDeleteType(target, deleteType, {}, nullptr);
    if (deleteType == kQVDeleteTypeVersions) {
        const QStringList versions = settings.value(kQVOperationOptionVersionsPaths).toStringList();
        return remote->deleteFileWithDeleteType(target, kQVDeleteTypeVersions, versions, nullptr);
    }
    if (deleteType == kQVDeleteTypeMarkAsDeleted) {
        QVariantMap info;
        const bool marked = remote->markAsDeleted(target, &info);
        m_op.setAdditionalPath(target);
        m_op.replaceUserInfo(info);
        return marked;
    }
    QV_LOG("Error Client side. Delete for backup missing delete_type parameter!!!!");
    return std::nullopt;
}

QVariantMap QVDeleteJob::knownItemsAt(const DirSnapshot& snapshot, const QString& path)
{
    QVariantMap items;
    const DSNode* node = snapshot.nodeAtFullpath(path);
    if (node && node->isDirectory())
        addItemsBelow(*node, QString(), &items);
    else if (node)
        items.insert(QString(), itemKey(*node));
    return items;
}

bool QVDeleteJob::spareChangedFile(const QString& target)
{
    const QVariantList seen = m_op.options().value(kQVOperationOptionKnownItems).toMap().value(QString()).toList();
    QVariantMap now;
    if (seen.isEmpty() || !m_op.server() || !m_op.server()->fileExistsAtPathAdditionalInfo(target, &now))
        return false;
    // The time tells the version: a new one from the other computer has its own.
    if (now.value(NSFileModificationDate).toDateTime().toSecsSinceEpoch() == seen.value(kKnownTime).toLongLong())
        return false;
    QV_LOG("%s changed on the server since it was removed here: the edit stays", qPrintable(target));
    m_op.fail(platform::Error(kQVSyncOperationErrorDomain, kQVSyncOperationErrorPartlyKept,
                              QStringLiteral("An edit made meanwhile was kept")));
    m_op.finishedExecuting();
    return true;
}

bool QVDeleteJob::deleteOnlyKnownItems(const QString& target)
{
    const std::shared_ptr<QSSServer> remote = m_op.server();
    if (m_op.isBackupMode() || !remote || !m_op.delegate())
        return false;
    if (m_op.attributeOfRemoteFile(target).value(NSFileType) != NSFileTypeDirectory)
        return spareChangedFile(target);
    const std::unique_ptr<DirSnapshot> onServer = remote->snapshotForPath(target, {});
    const DSNode* folder = onServer ? onServer->nodeAtFullpath(QStringLiteral("/")) : nullptr;
    if (!folder)
        return false;
    QVariantMap known = m_op.options().value(kQVOperationOptionKnownItems).toMap();
    if (!m_op.options().contains(kQVOperationOptionKnownItems)) {
        m_op.delegate()->performBlockWithRemoteSnapshot([&](DirSnapshot* cached) {
            if (cached)
                known = knownItemsAt(*cached, target);
        });
    }
    QStringList wholly;
    if (collectKnownItems(*folder, QString(), known, &wholly))
        return false;
    QV_LOG("%s holds items this computer had not seen: they stay, and the %lld it knew go",
           qPrintable(target), static_cast<long long>(wholly.size()));
    for (const QString& relative : std::as_const(wholly)) {
        if (removeOnServer(target + relative))
            m_op.removeItemInRemoteSnapshot(target + relative);
    }
    m_op.fail(platform::Error(kQVSyncOperationErrorDomain, kQVSyncOperationErrorPartlyKept,
                              QStringLiteral("Items added meanwhile were kept")));
    m_op.finishedExecuting();
    return true;
}

bool QVDeleteJob::removeOnServer(const QString& item)
{
    QString trashed;
    return m_op.options().contains(kQVOperationOptionTrash) ? m_op.server()->trashFile(item, &trashed)
                                                             : m_op.server()->deleteFile(item);
}

void QVDeleteJob::updateSnapshotAfterDelete(const QString& deleteType, const QString& trashedPath)
{
    const QString target = m_op.path();
    const bool toTrash = m_op.options().contains(kQVOperationOptionTrash) && !isChildOfPath(target, kTrashFolder);
    const bool backup = m_op.isBackupMode();
    // The remaining latest version is asked for before the snapshot is held.
    QVariantMap remaining;
    if (!toTrash && backup && deleteType == kQVDeleteTypeLast)
        m_op.server()->fileExistsAtPathAdditionalInfo(target, &remaining);
    if (!m_op.delegate())
        return;
    m_op.delegate()->performBlockWithRemoteSnapshot([&](DirSnapshot* snapshot) {
        if (!snapshot)
            return;
        if (toTrash) {
            const QString inTrash = kTrashFolder + QLatin1Char('/') + lastComponentOf(target);
            if (!trashedPath.isEmpty())
                snapshot->moveItemAtPath(target, trashedPath);
            else if (!snapshot->attributesOfItemAtPath(inTrash).isEmpty())
                snapshot->removeItemAtPath(target);
            else
                snapshot->moveItemAtPath(target, inTrash);
        } else if (lastComponentOf(target) == kFolderContents) {
            const QString folder = parentFolderOf(target);
            const QVariantMap attributes = snapshot->attributesOfItemAtPath(folder);
            snapshot->removeItemAtPath(folder);
            snapshot->addItemAtPath(folder, attributes);
        } else if (!backup || deleteType == kQVDeleteTypeAll) {
            snapshot->removeItemAtPath(target);
        } else if (deleteType == kQVDeleteTypeLast) {
            snapshot->removeItemAtPath(target);
            if (!remaining.isEmpty())
                snapshot->addItemAtPath(target, remaining);
        }
        // Deleted versions and items marked as deleted stay listed.
    });
}
