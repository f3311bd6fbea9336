#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

class DirSnapshot;
class QVSyncClient;
class QVSyncOperation;

// What the sync client asks of the service that runs it, and what it tells it.
//
// Two groups of methods:
// - the service contract: remote paths of watched folders, the cached remote
//   snapshot and its cursor, the service's staging and cache folders and its
//   deletion rules. These are required (pure virtual).
// - notices and status: the client tells the service of submitted, started,
//   progressing and completed operations and keeps its status information up
//   to date (one info dictionary per status key; get, then replace whole).
//   A service implements the notices it cares for and the three status
//   methods of the mode it serves; the defaults do nothing, and a conflict
//   question left unanswered gives -1.
//
// The client calls these from many threads (event checks, work-queue workers,
// change polling, connectivity notices); an implementation must be safe for
// that. The client does not own its delegate; the delegate outlives it.
class QVSyncClientDelegate {
public:
    virtual ~QVSyncClientDelegate() = default;

    // ---- Notices of the operations (optional) ----------------------------------------------
    virtual qint32 syncClientShouldHandleConflictWithOperation(QVSyncClient*, QVSyncOperation*) { return -1; }
    virtual void syncClientSubmittedOperation(QVSyncClient*, QVSyncOperation*) {}
    virtual void syncClientDidStartOperation(QVSyncClient*, QVSyncOperation*) {}
    virtual void syncClientSubmittedOperations(QVSyncClient*, quint64 /*count*/, qint32 /*direction*/,
                                               qint32 /*type*/) {}
    virtual void syncClientDidSolvedConflictOnOperation(QVSyncClient*, QVSyncOperation*) {}
    virtual void syncClientDidCompleteOperation(QVSyncClient*, QVSyncOperation*) {}
    virtual void syncClientOperationTransferDidProgressAt(QVSyncClient*, QVSyncOperation*, double /*percent*/) {}
    // The client sends this, after the settle delay, with the uploading folder
    // when items in it changed; the services also call it themselves.
    virtual void localSnapshotChanged(const QString& /*path*/, bool /*noRecursive*/) {}
    // After remote changes were applied; the updates of that poll (empty when none came).
    virtual void remoteSnapshotChanged(const QVariantList& /*updates*/) {}

    // ---- Service contract (required) -------------------------------------------------------
    // The remote path of a watched local path; empty when it has none.
    virtual QString remotePathOfLocalSyncPath(const QString& localPath) = 0;
    // The remote snapshot the service cached, or nothing.
    virtual std::unique_ptr<DirSnapshot> getCachedSnapshot() = 0;
    // The file of the cached snapshot; the client deletes it when it is invalid.
    virtual QString getCachedSnapshotPath() = 0;
    virtual void cacheSnapshot(const DirSnapshot& snapshot, qint32 cursor) = 0;
    virtual QString uploadingDir() = 0;
    virtual QString cacheDir() = 0;
    // Whether a move into an excluded area deletes the item remotely (backup mode).
    virtual bool deleteIfMoveToExclusion() = 0;
    // Remote areas where a removal, or a move into them, deletes with "delete_type" "all".
    virtual QStringList deletingExcludedPaths() = 0;
    // The cursor stored with the cached snapshot.
    virtual qint32 getCachedSnapshotCursor() = 0;

    // ---- Status information (one mode's three are needed) ----------------------------------
    virtual void setQbackupStatus(const QString& /*status*/) {}
    virtual QVariantMap getBackupInfo(const QString& /*status*/) { return {}; }
    virtual void replaceBackupInfo(const QVariantMap& /*info*/, const QString& /*status*/) {}
    virtual void setQSyncStatus(const QString& /*status*/) {}
    virtual QVariantMap getSyncInfo(const QString& /*status*/) { return {}; }
    virtual void replaceSyncInfo(const QVariantMap& /*info*/, const QString& /*status*/) {}

    // ---- Backup service questions (optional) -----------------------------------------------
    // The backed-up roots; nothing when the service has no such list.
    virtual std::optional<QStringList> allPathsInSync() { return std::nullopt; }
    // Once per item scanned, with the root of the scan.
    virtual void willSnapshotFileAtPath(const QString& /*rootPath*/) {}
    virtual void localSnapshotFinished() {}
    virtual QVariantList getBackupSets() { return {}; }
};
