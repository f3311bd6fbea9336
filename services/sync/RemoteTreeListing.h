#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <vector>

class DirSnapshot;
class QVSyncOperation;

// The file space as the sync service's clients see it: the engine's remote
// snapshot with its pending work merged in, so that a
// folder being made, an item being uploaded, renamed, downloaded or deleted
// shows before the server knows of it.
//
// Items are dictionaries with "DirSnapshotNodePathKey", NSFileType, NSFileSize
// (for a folder: the number of items directly inside it), the dates and, when
// an operation concerns the item, "kQVOperation" with that operation's
// dictionary. Remote paths are compared and keyed in their clean form (no
// repeated or trailing slash, "." and ".." resolved); "~" is never expanded.
//
// A listing reads what it is given and keeps nothing: build one per question,
// on the queue that guards the snapshot.
class RemoteTreeListing {
public:
    using OperationPtr = std::shared_ptr<QVSyncOperation>;

    static inline const QString kQVOperation = QStringLiteral("kQVOperation");
    static inline const QString kTrashFolder = QStringLiteral("/Trash");

    // `snapshot` may be null (none loaded yet): then only pending work is listed.
    // `pending` are the engine's top-level operations in queue order;
    // `syncFolders` maps each remote sync folder to its local folder.
    RemoteTreeListing(const DirSnapshot* snapshot, std::vector<OperationPtr> pending, QVariantMap syncFolders,
                      QDateTime now = QDateTime::currentDateTimeUtc());

    // The full paths of the folders directly inside `folder`, each once, in no defined order.
    QStringList directoriesAtPath(const QString& folder) const;
    // The same, without "/Trash" and without every folder that lies in a sync
    // folder, sorted case-insensitively.
    QStringList directoriesNotInSyncAtRemoteDirecory(const QString& folder) const;
    // The merged items, sorted case-insensitively by their path.
    QVariantList contentOfDirectoryAtPath(const QString& folder, bool onlyFile, bool recursive) const;
    // Clean remote path -> item.
    QVariantMap mergedContentsOfDirectoryAtPath(const QString& folder, bool onlyFile, bool recursive) const;
    // The item at the path; empty when neither the snapshot nor an unfinished operation knows it.
    QVariantMap remoteFileInfo(const QString& path) const;
    // True while an unfinished operation concerns the path, and for a path
    // that the snapshot does not know yet.
    bool pendingOperationOnRemotePath(const QString& path) const;

    // Whether the path is a sync folder or lies in one (the root itself never does).
    static bool isRemotePathInSyncFolder(const QString& path, const QVariantMap& syncFolders);
    // The attributes of a local item being uploaded; for a folder NSFileSize is
    // its number of entries. Empty when nothing is there.
    static QVariantMap attributesOfUploadingItemAtPath(const QString& localPath);
    // The key under which a remote path is listed.
    static QString cleanRemotePath(const QString& path);

private:
    // The folders that the snapshot and the pending work put directly in `folder`;
    // with `notInSync`, those outside every sync folder and the trash.
    QStringList collectDirectories(const QString& folder, bool notInSync) const;
    std::vector<OperationPtr> operationsInFolder(const QString& folder) const;
    void addSnapshotItems(const QString& folder, bool onlyFile, bool recursive, QVariantMap& merged) const;
    void mergeOperation(const QVSyncOperation& operation, const QString& folder, bool onlyFile,
                        QVariantMap& merged) const;
    static QString listedKey(const QVSyncOperation& operation, const QString& folder);
    void mergeRename(const QVSyncOperation& operation, const QString& key, QVariantMap& merged) const;
    QVariantMap newFolderItem(const QVSyncOperation& operation) const;
    // The snapshot's attributes of the path, a folder's size being its count of items.
    QVariantMap snapshotAttributes(const QString& path) const;
    QVariantMap completedFromOperation(const QVSyncOperation& operation) const;

    const DirSnapshot* m_snapshot;
    std::vector<OperationPtr> m_pending;
    QVariantMap m_syncFolders;
    QDateTime m_now;
};
