/*
 * Lays pending operations over the snapshot's contents to answer questions about remote folders
 * and items. A merged listing first puts the snapshot's items into a map keyed by clean path, then
 * lets the operations found in the folder add, mark or drop entries, and sorts the values when a
 * list is wanted. Folder listings gather paths from the same two sources without building merged
 * items. A question about one path reads the snapshot first and then the first operation found for
 * that path. The methods share only what the constructor stored and do not change it, so they can
 * be called in any order.
 */
#include "services/sync/RemoteTreeListing.h"

#include "services/common/ServiceOperations.h"

#include "core/snapshot/DirSnapshot.h"
#include "core/snapshot/FileAttributeKeys.h"
#include "core/sync/QVLocalFiles.h"
#include "core/sync/QVSyncOperation.h"
#include "core/sync/QVSyncOperationQueue.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

// The root and a name without a slash are their own parent, which is what ends the upward walk in
// isRemotePathInSyncFolder. "/A/b" gives "/A", and "/A" gives "/". The path must be clean already:
// "/A/" would give "/A" instead of the root.
QString parentOf(const QString& cleanPath)
{
    const qsizetype slash = cleanPath.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return cleanPath;
    return slash == 0 ? QStringLiteral("/") : cleanPath.left(slash);
}

// The direction alone does not make an upload, since a rename can carry the upload direction too.
bool isUpload(const QVSyncOperation& operation)
{
    return operation.type() == QVSyncOperation::kTypeSync && operation.direction() == QVSyncOperation::kDirectionUpload;
}

bool isDownload(const QVSyncOperation& operation)
{
    return operation.type() == QVSyncOperation::kTypeSync && operation.direction() == QVSyncOperation::kDirectionDownload;
}

bool isFolder(const QVariantMap& attributes) { return QVLocalFiles::isDirectory(attributes); }

QString pathOfItem(const QVariantMap& item) { return item.value(DirSnapshotNodePathKey).toString(); }

} // namespace

// The snapshot is held as a plain pointer and not owned, so it must outlive the listing. The keys
// of the sync folder map have to be in clean form, because cleaned paths are looked up in it.
RemoteTreeListing::RemoteTreeListing(const DirSnapshot* snapshot, std::vector<OperationPtr> pending,
                                     QVariantMap syncFolders, QDateTime now)
    : m_snapshot(snapshot), m_pending(std::move(pending)), m_syncFolders(std::move(syncFolders)), m_now(std::move(now))
{
}

// "/A//b/../c/" becomes "/A/c", so different spellings of one path meet under one key.
QString RemoteTreeListing::cleanRemotePath(const QString& path)
{
    return path.isEmpty() ? path : QDir::cleanPath(path);
}

bool RemoteTreeListing::isRemotePathInSyncFolder(const QString& path, const QVariantMap& syncFolders)
{
    QString current = cleanRemotePath(path);
    if (current.isEmpty())
        return false;
    // With "/Docs" as a sync folder, "/Docs/a/b" is tried as itself, as "/Docs/a" and as "/Docs",
    // which matches. Whole ancestors are looked up rather than prefixes, so "/Docs2" does not
    // match. The loop ends before the root itself is tried.
    for (QString parent = parentOf(current); parent != current; current = parent, parent = parentOf(current)) {
        if (syncFolders.value(current).typeId() == QMetaType::QString)
            return true;
    }
    return false;
}

QVariantMap RemoteTreeListing::attributesOfUploadingItemAtPath(const QString& localPath)
{
    if (!QVLocalFiles::itemExists(localPath))
        return {};
    QVariantMap attributes = QVLocalFiles::attributesOfItemAtPath(localPath);
    if (attributes.isEmpty()) {
        QV_LOG("Error in attribute of uploading file ->%s", qPrintable(localPath));
        return {};
    }
    const QFileInfo info(localPath);
    // Some file systems record no birth time; the time of the last metadata change is used for
    // them.
    const QDateTime created = info.birthTime().isValid() ? info.birthTime() : info.metadataChangeTime();
    if (created.isValid())
        attributes.insert(NSFileCreationDate, created.toUTC());
    if (isFolder(attributes)) {
        const QDir folder(localPath);
        // An unreadable folder is logged but still described, with size 0, so its upload stays
        // visible in the listing.
        if (!folder.isReadable())
            QV_LOG("Error in size of uploading file ->%s", qPrintable(localPath));
        // Only the first level counts, hidden and system entries included: a folder with "a.txt",
        // ".b" and "sub" has size 3, whatever "sub" holds.
        const auto entries = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        attributes.insert(NSFileSize, qint64(folder.isReadable() ? entries.size() : 0));
    }
    return attributes;
}

// One top-level operation can yield several here. The results are joined in queue order, and
// mergeOperation relies on that order to let the first operation on a path win.
std::vector<RemoteTreeListing::OperationPtr> RemoteTreeListing::operationsInFolder(const QString& folder) const
{
    std::vector<OperationPtr> found;
    for (const OperationPtr& operation : m_pending) {
        const std::vector<OperationPtr> inFolder = QVSyncOperationQueue::_listOperationsInPath(folder, operation);
        found.insert(found.end(), inFolder.begin(), inFolder.end());
    }
    return found;
}

QStringList RemoteTreeListing::collectDirectories(const QString& folder, bool notInSync) const
{
    const QString cleanFolder = cleanRemotePath(folder);
    QStringList paths;
    QSet<QString> seen;
    // Accepts a path only when it lies directly in the folder and has not been added before, so a
    // folder known to both the snapshot and an operation appears once. Comparison uses the clean
    // form, while the returned list keeps the path as its source spelled it.
    const auto add = [&](const QString& path) {
        const QString clean = cleanRemotePath(path);
        if (clean.isEmpty() || parentOf(clean) != cleanFolder || seen.contains(clean))
            return;
        if (notInSync && (clean == kTrashFolder || isRemotePathInSyncFolder(clean, m_syncFolders)))
            return;
        seen.insert(clean);
        paths << path;
    };
    if (m_snapshot) {
        // A folder that the snapshot cannot list counts as empty here; pending work can still
        // contribute paths below.
        for (const QVariant& entry : m_snapshot->contentsOfDirectoryAtPath(folder).value_or(QVariantList())) {
            if (isFolder(entry.toMap()))
                add(pathOfItem(entry.toMap()));
        }
    }
    for (const OperationPtr& operation : operationsInFolder(folder)) {
        // An upload's path() is local, so whether it is a folder is read from the disk, and its
        // remote place is additionalPath().
        if (isUpload(*operation) && isFolder(attributesOfUploadingItemAtPath(operation->path()))) {
            add(operation->additionalPath());
        } else if (operation->type() == QVSyncOperation::kTypeCreateDirectory) {
            // A new folder's own path is checked in add(). Its additional path, when it has one,
            // must lie outside the sync folders too if only folders not in sync are wanted.
            const QString additional = operation->additionalPath();
            if (!notInSync || additional.isEmpty() || !isRemotePathInSyncFolder(additional, m_syncFolders))
                add(operation->path());
        }
    }
    return paths;
}

QStringList RemoteTreeListing::directoriesAtPath(const QString& folder) const
{
    return collectDirectories(folder, false);
}

QStringList RemoteTreeListing::directoriesNotInSyncAtRemoteDirecory(const QString& folder) const
{
    QStringList paths = collectDirectories(folder, true);
    std::sort(paths.begin(), paths.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return paths;
}

QVariantList RemoteTreeListing::contentOfDirectoryAtPath(const QString& folder, bool onlyFile, bool recursive) const
{
    // The map yields its values in key order and the sort is stable, so paths that differ only in
    // case, such as "/A" and "/a", always come out in the same order.
    QVariantList items = mergedContentsOfDirectoryAtPath(folder, onlyFile, recursive).values();
    std::stable_sort(items.begin(), items.end(), [](const QVariant& a, const QVariant& b) {
        return pathOfItem(a.toMap()).compare(pathOfItem(b.toMap()), Qt::CaseInsensitive) < 0;
    });
    return items;
}

QVariantMap RemoteTreeListing::mergedContentsOfDirectoryAtPath(const QString& folder, bool onlyFile,
                                                               bool recursive) const
{
    QVariantMap merged;
    // The snapshot's items must be in the map before the operations are merged: downloads and
    // deletes only mark an entry that is already there.
    addSnapshotItems(folder, onlyFile, recursive, merged);
    for (const OperationPtr& operation : operationsInFolder(folder))
        mergeOperation(*operation, folder, onlyFile, merged);
    return merged;
}

void RemoteTreeListing::addSnapshotItems(const QString& folder, bool onlyFile, bool recursive,
                                         QVariantMap& merged) const
{
    if (!m_snapshot)
        return;
    for (const QVariant& entry : m_snapshot->contentsOfDirectoryAtPath(folder).value_or(QVariantList())) {
        QVariantMap item = entry.toMap();
        const QString path = pathOfItem(item);
        if (!isFolder(item)) {
            merged.insert(cleanRemotePath(path), item);
            continue;
        }
        // Replaces the folder's stored size by its count of items, which is what clients expect
        // NSFileSize to mean for a folder.
        item.insert(NSFileSize, quint64(m_snapshot->countFilesAtPath(path, false, true)));
        // Goes through the full merge for the subfolder, so pending work inside it shows as well.
        // This happens before the onlyFile test, because files in subfolders are wanted even when
        // the folders themselves are left out.
        if (recursive)
            merged.insert(mergedContentsOfDirectoryAtPath(path, onlyFile, true));
        if (!onlyFile)
            merged.insert(cleanRemotePath(path), item);
    }
}

// The first pending operation on a path wins; a later one leaves the item as it is.
void RemoteTreeListing::mergeOperation(const QVSyncOperation& operation, const QString& folder, bool onlyFile,
                                       QVariantMap& merged) const
{
    // An entry that already carries an operation is left alone, which keeps the first operation in
    // queue order.
    const QString key = listedKey(operation, folder);
    if (key.isEmpty() || merged.value(key).toMap().contains(kQVOperation))
        return;
    const QVariantMap info = serviceoperations::operationInfo(operation);
    if (isUpload(operation)) {
        QVariantMap item = attributesOfUploadingItemAtPath(operation.path());
        // An upload whose local item is gone adds nothing. The parent test keeps out uploads that
        // belong deeper in the tree than the folder being listed.
        if (item.isEmpty() || parentOf(key) != cleanRemotePath(folder) || (onlyFile && isFolder(item)))
            return;
        item.insert(DirSnapshotNodePathKey, operation.additionalPath());
        item.insert(kQVOperation, info);
        // Replaces any snapshot entry under this key as a whole, so an item uploaded again shows
        // its local size and dates rather than the server's.
        merged.insert(key, item);
    } else if (operation.type() == QVSyncOperation::kTypeCreateDirectory) {
        if (parentOf(key) == cleanRemotePath(folder))
            merged.insert(key, newFolderItem(operation));
    } else if (operation.type() == QVSyncOperation::kTypeRename) {
        mergeRename(operation, key, merged);
    } else if (isDownload(operation) || operation.type() == QVSyncOperation::kTypeDelete) {
        if (!merged.contains(key))
            return;
        // The map holds the item by value inside a QVariant, so the changed copy has to be put
        // back.
        QVariantMap item = merged.value(key).toMap();
        item.insert(kQVOperation, info);
        merged.insert(key, item);
    }
}

// Where an operation's item is listed: an upload at its destination, a
// rename at whichever of its ends lies in the folder (the old one when both
// do), anything else at its path.
QString RemoteTreeListing::listedKey(const QVSyncOperation& operation, const QString& folder)
{
    if (isUpload(operation))
        return cleanRemotePath(operation.additionalPath());
    // For a rename from "/A/x" to "/B/y", listing "/A" gives "/A/x" and listing "/B" gives "/B/y".
    const QString path = cleanRemotePath(operation.path());
    if (operation.type() == QVSyncOperation::kTypeRename && parentOf(path) != cleanRemotePath(folder))
        return cleanRemotePath(operation.additionalPath());
    return path;
}

// The item of a rename, at the end that lies in the folder. An item coming in
// is shown under its new name with what the snapshot knows of either end, so
// it shows once, before and after the snapshot learns of the rename.
void RemoteTreeListing::mergeRename(const QVSyncOperation& operation, const QString& key, QVariantMap& merged) const
{
    // An item leaving the folder stays listed under its old name while the snapshot still has it
    // there, and is dropped once the snapshot does not.
    const bool leaving = key == cleanRemotePath(operation.path());
    const QString shown = leaving ? operation.path() : operation.additionalPath();
    QVariantMap item = m_snapshot ? m_snapshot->attributesOfItemAtPath(shown) : QVariantMap();
    if (item.isEmpty() && !leaving && m_snapshot)
        item = m_snapshot->attributesOfItemAtPath(operation.path());
    if (item.isEmpty()) {
        if (leaving)
            merged.remove(key);
        return;
    }
    // The attributes may have come from the old path, so the path is set to the end being shown.
    item.insert(DirSnapshotNodePathKey, shown);
    item.insert(kQVOperation, serviceoperations::operationInfo(operation));
    merged.insert(key, item);
}

QVariantMap RemoteTreeListing::newFolderItem(const QVSyncOperation& operation) const
{
    // The time comes from the constructor, so all new folders in one listing carry the same date.
    return {{kQVOperation, serviceoperations::operationInfo(operation)},
            {DirSnapshotNodePathKey, operation.path()},
            {NSFileType, NSFileTypeDirectory},
            {NSFileSize, quint64(0)},
            {NSFileModificationDate, m_now}};
}

QVariantMap RemoteTreeListing::snapshotAttributes(const QString& path) const
{
    QVariantMap attributes = m_snapshot ? m_snapshot->attributesOfItemAtPath(path) : QVariantMap();
    if (isFolder(attributes))
        attributes.insert(NSFileSize, quint64(m_snapshot->countFilesAtPath(path, false, true)));
    return attributes;
}

// What an unfinished operation tells of an item that the snapshot does not know yet.
QVariantMap RemoteTreeListing::completedFromOperation(const QVSyncOperation& operation) const
{
    if (isUpload(operation))
        return attributesOfUploadingItemAtPath(operation.path());
    if (operation.type() == QVSyncOperation::kTypeCreateDirectory) {
        QVariantMap item = newFolderItem(operation);
        // remoteFileInfo sets both of these keys itself, the path as the caller spelled it.
        item.remove(kQVOperation);
        item.remove(DirSnapshotNodePathKey);
        return item;
    }
    return {};
}

QVariantMap RemoteTreeListing::remoteFileInfo(const QString& path) const
{
    if (path.isEmpty())
        return {};
    QVariantMap item = snapshotAttributes(path);
    const bool known = !item.isEmpty();
    OperationPtr first;
    // The search stops at the first operation found, in queue order. If that one has finished, the
    // answer rests on the snapshot alone.
    for (const OperationPtr& operation : m_pending) {
        if ((first = QVSyncOperationQueue::_findOperations(path, operation)))
            break;
    }
    const bool pending = first && !first->isFinished();
    if (!known && !pending)
        return {};
    if (pending) {
        // What the operation tells is used only for an item that the snapshot lacks; attributes
        // known from the snapshot are not overwritten.
        if (!known)
            item.insert(completedFromOperation(*first));
        item.insert(kQVOperation, serviceoperations::operationInfo(*first));
    }
    item.insert(DirSnapshotNodePathKey, path);
    return item;
}

bool RemoteTreeListing::pendingOperationOnRemotePath(const QString& path) const
{
    // An item that the snapshot does not know yet is on its way.
    if (!m_snapshot || m_snapshot->attributesOfItemAtPath(path).isEmpty())
        return true;
    // Unlike remoteFileInfo, this looks past finished operations to later ones on the same path.
    return std::any_of(m_pending.begin(), m_pending.end(), [&](const OperationPtr& operation) {
        const OperationPtr found = QVSyncOperationQueue::_findOperations(path, operation);
        return found && !found->isFinished();
    });
}
