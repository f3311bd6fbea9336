// Deletes on the server or on the local disk, and the remote snapshot after them.
#include "core/sync/QVDeleteJob.h"

#include "core/server/QSSServer.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/snapshot/FileAttributeKeys.h"
#include "core/sync/LIFOOperationQueue.h"
#include "core/sync/QVLocalFiles.h"
#include "core/sync/QVSnapshotAccess.h"
#include "core/util/StringAdditions.h"
#include "platform/log/Log.h"

#include <functional>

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

// Whether a file known of that size and time (the contents aside) has them.
using SeenContents = std::function<bool(const QString& relative, const QVariantList& seen)>;

// The items below the server's node that the known items do not hold as
// they are (another kind, another size, time or contents, or not there):
// each with all it holds; inside a known folder, the unknown items it holds.
void collectUnknownItems(const DSNode& server, const QString& relative, const QVariantMap& known,
                         const SeenContents& seenContents, QStringList* unknown)
{
    for (const DSNode* child : server.children()) {
        const QString childPath = childPathOf(relative, child);
        const QVariantList seen = known.value(childPath).toList();
        if (seen.isEmpty() || seen.value(0).toInt() != child->type)
            *unknown << childPath;
        else if (child->isDirectory())
            collectUnknownItems(*child, childPath, known, seenContents, unknown);
        else if (seen.mid(0, QVDeleteJob::kKnownDigest) != itemKey(*child) || !seenContents(childPath, seen))
            *unknown << childPath;
    }
}

} // namespace

void QVDeleteJob::performDelete()
{
    const bool onServer = m_op.direction() == kDirectionUpload;
    enqueue(&QVOperationScheduling::queueForDelete, [this, onServer] { onServer ? deleteOnServer() : deleteLocally(); });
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
        endsWithoutItem(target);
        return;
    }
    if (deleteThroughTrash(target))
        return;
    QString trashedPath;
    const std::optional<bool> deleted = requestServerDelete(deleteType, &trashedPath);
    if (!deleted) {
        m_op.fail();
        m_op.finishedExecuting();
        return;
    }
    m_op.setSuccessful(*deleted);
    if (!*deleted && endsRefusedDelete(target)) {
        m_op.finishedExecuting();
        return;
    }
    updateSnapshotAfterDelete(deleteType, trashedPath);
    m_op.finishedExecuting();
}

void QVDeleteJob::endsWithoutItem(const QString& target)
{
    if (m_op.isBackupMode() || m_op.options().value(kQVOperationOptionKnownItems).toMap().isEmpty()) {
        // Never on the server: nothing to delete.
        m_op.setSuccessful(true);
    } else {
        // On the server when the user removed it, and gone from the cached
        // tree since: moved (with a folder this computer renamed itself, the
        // rename overtaking the delete on its way again) or deleted by the
        // other computer. The owner follows it to where it went.
        QV_LOG("%s left the server's tree known here before its delete", qPrintable(target));
        m_op.fail(platform::Error(kQVSyncOperationErrorDomain, kQVSyncOperationErrorSourceGone,
                                  QStringLiteral("Source file doesn't exist")));
    }
    m_op.finishedExecuting();
}

bool QVDeleteJob::endsRefusedDelete(const QString& target)
{
    QVariantMap existence;
    if (m_op.server()->fileExistsAtPathAdditionalInfo(target, &existence)) {
        QV_LOG("Error deleting remote file or directory %s\nError %s", qPrintable(target), "(null)");
        return true;
    }
    if (m_op.isBackupMode())
        return false;
    if (existence.isEmpty()) {
        // No answer at all (the server is away): the delete goes again later.
        QV_LOG("%s could not be deleted: the server did not answer", qPrintable(target));
        m_op.fail();
        return true;
    }
    // Gone from the server, but not by this delete: the other computer
    // moved or deleted it first, and the change list tells where it went.
    // The snapshot keeps it until then, so that a move can still find it.
    QV_LOG("%s was no longer on the server to delete", qPrintable(target));
    m_op.fail(platform::Error(kQVSyncOperationErrorDomain, kQVSyncOperationErrorSourceGone,
                              QStringLiteral("Source file doesn't exist")));
    return true;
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
    if (!node)
        return items;
    // The item itself too, so that a folder known empty is not taken for one
    // of which nothing is known: everything the server holds in it is new.
    items.insert(QString(), itemKey(*node));
    if (node->isDirectory())
        addItemsBelow(*node, QString(), &items);
    return items;
}

void QVDeleteJob::noteTransferredVersion(QVariantMap* known, qint64 transferredTime, const QString& digest)
{
    noteTransferredVersionAt(known, QString(), transferredTime, digest);
}

void QVDeleteJob::noteTransferredVersionsBelow(QVariantMap* known, const QString& localFolder,
                                               QVSnapshotAccess& records)
{
    const QVariantList folder = known->value(QString()).toList();
    if (folder.value(0).toInt() != DSNodeTypeDirectory || known->size() < 2)
        return;
    records.forEachTransferRecordAtOrBelow(localFolder, [&](const QVTransferRecord& record) {
        const QString relative = pathRelativeToPath(record.path, localFolder);
        if (!relative.isNull() && relative != QLatin1String("/"))
            noteTransferredVersionAt(known, relative, qint64(record.mtime), record.digest);
    });
}

void QVDeleteJob::noteTransferredVersionAt(QVariantMap* known, const QString& relative, qint64 transferredTime,
                                           const QString& digest)
{
    QVariantList file = known->value(relative).toList();
    if (file.isEmpty() || file.value(0).toInt() == DSNodeTypeDirectory || transferredTime == 0)
        return;
    file[kKnownTime] = transferredTime;
    // The digest tells the version last transferred here from another of the same size and time.
    if (!digest.isEmpty())
        file.append(digest);
    known->insert(relative, file);
}

QVariantMap QVDeleteJob::knownItems(const QString& target)
{
    if (m_op.options().contains(kQVOperationOptionKnownItems))
        return m_op.options().value(kQVOperationOptionKnownItems).toMap();
    QVariantMap known;
    if (const auto owner = m_op.delegate()) {
        owner->performBlockWithRemoteSnapshot([&](DirSnapshot* cached) {
            if (cached)
                known = knownItemsAt(*cached, target);
        });
    }
    return known;
}

bool QVDeleteJob::deleteThroughTrash(const QString& target)
{
    const std::shared_ptr<QSSServer> remote = m_op.server();
    if (m_op.isBackupMode() || !remote || !m_op.delegate())
        return false;
    const bool folder = m_op.attributeOfRemoteFile(target).value(NSFileType) == NSFileTypeDirectory;
    const QVariantMap known = knownItems(target);
    // A file of which nothing is known has no version to tell an edit by.
    if (!folder && known.value(QString()).toList().isEmpty())
        return false;
    QString trashed;
    if (!remote->trashFile(target, &trashed)) {
        m_op.setSuccessful(false);
        endsRefusedDelete(target);
        m_op.finishedExecuting();
        return true;
    }
    if (trashed.isEmpty()) {
        // A server that does not say where: the item waits in its trash.
        QV_LOG("%s went to the server's trash, which did not say where", qPrintable(target));
        m_op.setSuccessful(true);
        updateSnapshotAfterDelete(QString(), trashed);
        m_op.finishedExecuting();
        return true;
    }
    m_op.moveItemInRemoteSnapshot(target, trashed);
    const std::optional<QStringList> unknown = unknownItemsIn(trashed, folder, known);
    if (!unknown || !putBack(trashed, *unknown)) {
        if (!unknown)
            bringBackWhole(target, trashed);
        else
            QV_LOG("%s stays in the server's trash: what it holds could not be put back", qPrintable(target));
        m_op.fail();
        m_op.finishedExecuting();
        return true;
    }
    QV_LOG("%s went to the server's trash as %s; %lld items there were not known here", qPrintable(target),
           qPrintable(trashed), static_cast<long long>(unknown->size()));
    const bool wholeItemBack = unknown->contains(QString());
    const bool keepInTrash = m_op.options().contains(kQVOperationOptionTrash);
    if (!wholeItemBack && !keepInTrash) {
        if (remote->deleteFile(trashed))
            m_op.removeItemInRemoteSnapshot(trashed);
        else
            QV_LOG("%s stays in the server's trash: it could not be deleted there", qPrintable(target));
    }
    if (unknown->isEmpty()) {
        m_op.setSuccessful(true);
    } else {
        QV_LOG("%s held %lld items this computer had not seen: they stay, and what it knew goes", qPrintable(target),
               static_cast<long long>(unknown->size()));
        m_op.fail(platform::Error(kQVSyncOperationErrorDomain, kQVSyncOperationErrorPartlyKept,
                                  QStringLiteral("Items added or changed meanwhile were kept")));
    }
    m_op.finishedExecuting();
    return true;
}

std::optional<QStringList> QVDeleteJob::unknownItemsIn(const QString& trashed, bool folder, const QVariantMap& known)
{
    const std::shared_ptr<QSSServer> remote = m_op.server();
    if (!folder) {
        QVariantMap now;
        if (!remote->fileExistsAtPathAdditionalInfo(trashed, &now))
            return std::nullopt;
        const QVariantList seen = known.value(QString()).toList();
        return isVersionSeen(trashed, now, seen) ? QStringList() : QStringList{QString()};
    }
    const std::unique_ptr<DirSnapshot> onServer = remote->snapshotForPath(trashed, {});
    const DSNode* root = onServer ? onServer->nodeAtFullpath(QStringLiteral("/")) : nullptr;
    if (!root)
        return std::nullopt;
    // The cached tree holds what the other computer put in the item too, so
    // that what comes back moves out of it.
    m_op.addPartialSnapToRemoteSnapshot(*onServer, trashed);
    QStringList unknown;
    const SeenContents seenContents = [&](const QString& relative, const QVariantList& seen) {
        return hasSeenContents(trashed + relative, seen);
    };
    collectUnknownItems(*root, QString(), known, seenContents, &unknown);
    return unknown;
}

// The time tells a version mostly: a new one from the other computer has its
// own. One copied over with the old size and time kept is told by its digest.
bool QVDeleteJob::isVersionSeen(const QString& remotePath, const QVariantMap& now, const QVariantList& seen)
{
    if (now.value(NSFileModificationDate).toDateTime().toSecsSinceEpoch() != seen.value(kKnownTime).toLongLong()
        || now.value(NSFileSize).toLongLong() != seen.value(kKnownSize).toLongLong())
        return false;
    return hasSeenContents(remotePath, seen);
}

bool QVDeleteJob::hasSeenContents(const QString& remotePath, const QVariantList& seen)
{
    const QString seenDigest = seen.value(kKnownDigest).toString();
    if (seenDigest.isEmpty())
        return true;
    const QString digest = m_op.server()->sha1WithFileAtPath(remotePath).trimmed();
    return digest.isEmpty() || digest.compare(seenDigest, Qt::CaseInsensitive) == 0;
}

// Nothing told apart yet (the server did not say what the trashed item
// holds): the item comes back whole, and its delete goes again later. Left in
// the trash, what the other computer had put in it meanwhile would be gone
// from both computers.
void QVDeleteJob::bringBackWhole(const QString& target, const QString& trashed)
{
    QString restored;
    if (!m_op.restoreFromServerTrash(trashed, &restored)) {
        QV_LOG("%s stays in the server's trash: what it holds could not be told apart", qPrintable(target));
        return;
    }
    QV_LOG("%s came back from the server's trash as %s: what it holds could not be told apart", qPrintable(target),
           qPrintable(restored));
}

bool QVDeleteJob::putBack(const QString& trashed, const QStringList& unknown)
{
    bool all = true;
    for (const QString& relative : unknown) {
        QString restored;
        if (!m_op.restoreFromServerTrash(trashed + relative, &restored))
            all = false;
    }
    return all;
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
    const auto owner = m_op.delegate();
    if (!owner)
        return;
    owner->performBlockWithRemoteSnapshot([&](DirSnapshot* snapshot) {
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
            snapshot->noteMadeHere(target);
        } else if (lastComponentOf(target) == kFolderContents) {
            const QString folder = parentFolderOf(target);
            const QVariantMap attributes = snapshot->attributesOfItemAtPath(folder);
            snapshot->removeItemAtPath(folder);
            snapshot->addItemAtPath(folder, attributes);
        } else if (!backup || deleteType == kQVDeleteTypeAll) {
            snapshot->removeItemAtPath(target);
            snapshot->noteMadeHere(target);
        } else if (deleteType == kQVDeleteTypeLast) {
            snapshot->removeItemAtPath(target);
            if (!remaining.isEmpty())
                snapshot->addItemAtPath(target, remaining);
        }
        // Deleted versions and items marked as deleted stay listed.
    });
}
