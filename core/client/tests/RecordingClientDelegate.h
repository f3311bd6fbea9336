/*
 * Stands in for the service behind a sync client, so that a test can set its answers and read back
 * its calls. A test fills in the settings, passes the object to the client with setDelegate,
 * drives the client and then looks at the records. The backup and sync variants of the status
 * calls share one list and one map, so a test reads them the same way in either mode.
 */
#pragma once

#include "core/client/QVSyncClientDelegate.h"
#include "core/snapshot/DirSnapshot.h"

#include <QHash>
#include <QStringList>

#include <memory>
#include <mutex>

// The service side of a sync client in tests: an in-memory status store,
// remote paths made by swapping a local root for a remote one, a cached
// snapshot to hand out, and a record of the notices the client sends.
class RecordingClientDelegate : public QVSyncClientDelegate {
public:
    // Settings a test changes before the client uses them.
    QString localRoot;
    QString remoteRoot = QStringLiteral("/R");
    // Null means that there is no cached tree. The caller gets a copy, so this one stays the
    // test's and can be handed out again.
    std::unique_ptr<DirSnapshot> cachedSnapshot;
    // Handed out apart from the snapshot, so a test that sets a tree sets the matching cursor too.
    qint32 cachedCursor = 0;
    QString cachedSnapshotPath;
    QString uploading;
    QString cache;
    bool deleteOnMoveToExclusion = false;
    QStringList deletingAreas;
    // Unset and an empty list are different answers, and both reach the client as they are.
    std::optional<QStringList> backupRoots;

    // What the client did.
    mutable std::mutex mutex;
    // Keyed by status name; a later store under the same name replaces the earlier map.
    QHash<QString, QVariantMap> infos;
    // In the order of the calls, with repeats kept.
    QStringList currentStatuses;
    QStringList notices; // "<notice> <path>"
    QList<QVariantList> remoteChanges;
    QList<qint32> cachedWithCursor;

    QVariantMap info(const QString& status) const;
    QStringList noticesNamed(const QString& name) const;

    std::optional<QStringList> allPathsInSync() override { return backupRoots; }
    QString remotePathOfLocalSyncPath(const QString& localPath) override;
    std::unique_ptr<DirSnapshot> getCachedSnapshot() override;
    QString getCachedSnapshotPath() override { return cachedSnapshotPath; }
    void cacheSnapshot(const DirSnapshot& snapshot, qint32 cursor) override;
    QString uploadingDir() override { return uploading; }
    QString cacheDir() override { return cache; }
    bool deleteIfMoveToExclusion() override { return deleteOnMoveToExclusion; }
    QStringList deletingExcludedPaths() override { return deletingAreas; }
    qint32 getCachedSnapshotCursor() override { return cachedCursor; }
    void remoteSnapshotChanged(const QVariantList& updates) override;
    // The one-level form gets a name of its own, so noticesNamed("localSnapshotChanged") returns
    // just the recursive ones.
    void localSnapshotChanged(const QString& path, bool noRecursive) override
    {
        record(noRecursive ? QStringLiteral("localSnapshotChanged(one level)") : QStringLiteral("localSnapshotChanged"), path);
    }

    void syncClientSubmittedOperation(QVSyncClient*, QVSyncOperation* operation) override;
    void syncClientDidStartOperation(QVSyncClient*, QVSyncOperation* operation) override;
    void syncClientDidCompleteOperation(QVSyncClient*, QVSyncOperation* operation) override;

    void setQbackupStatus(const QString& status) override { setCurrent(status); }
    QVariantMap getBackupInfo(const QString& status) override { return info(status); }
    void replaceBackupInfo(const QVariantMap& info, const QString& status) override { store(info, status); }
    void setQSyncStatus(const QString& status) override { setCurrent(status); }
    QVariantMap getSyncInfo(const QString& status) override { return info(status); }
    void replaceSyncInfo(const QVariantMap& info, const QString& status) override { store(info, status); }

private:
    void setCurrent(const QString& status);
    void store(const QVariantMap& info, const QString& status);
    void record(const QString& notice, const QString& path);
};
