#pragma once

#include "interfaces/SyncContract.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

class DirSnapshot;
namespace platform::sqlite {
class Database;
}

// The sync service's cached remote snapshot: the SQLite form "remote_snap.db"
// (tables SNAPSHOT and STATUS, as the snapshot files write them) and, in the
// same database, the change-list cursor up to which its rows are current.
//
// Rows and cursor move together: a change list's rows and its cursor are
// written in one transaction, and a full write first forgets the old cursor,
// so a process killed at any moment leaves a cursor that is never ahead of its
// rows (at worst no cursor, and the next start fetches the tree again).
//
// Paths always reach SQL as bound parameters; a folder's subtree is matched by
// whole components. The database is created 0600. Not thread-safe on its own:
// the service calls it from its snapshot queue.
class RemoteSnapshotCache {
public:
    // `snapshotPath` is the path the snapshot files are named by ("remote_snap");
    // the database is that path + ".db".
    explicit RemoteSnapshotCache(QString snapshotPath);

    QString snapshotPath() const { return m_snapshotPath; }
    QString databasePath() const { return m_snapshotPath + synccontract::kDatabaseSuffix; }

    // True when the database holds a completed write (a STATUS row with Status 1).
    bool isRemoteSnapshotMigrated() const;
    // The cursor the rows are current to; 0 when there is none or the database is not complete.
    qint32 cursor() const;

    // Replaces every row by the snapshot's and stores the cursor; false when
    // the write failed (the database then has no cursor).
    bool replaceAll(const DirSnapshot& snapshot, qint32 cursor);
    // Rewrites the rows of the changed paths (each with its subtree and its
    // parent folders) from the snapshot and stores the cursor, all or nothing.
    bool applyChanges(const DirSnapshot& snapshot, const QStringList& changedPaths, qint32 cursor);

    // The rows one completed operation changes; the cursor stays as it is (a
    // change list that reports the same change later rewrites the same rows).
    // Writes the row of one item from its snapshot attributes (none: a row of unknown kind).
    bool writeItemRow(const QString& path, const QVariantMap& attributes);
    // Deletes the row of the path and every row below it.
    bool deleteItemRows(const QString& path);
    // Moves the rows of the path and of everything below it to the new path, in one transaction.
    bool moveItemRows(const QString& from, const QString& to);

private:
    bool forgetCursor() const;
    bool openForRowChange(platform::sqlite::Database& db) const;

    QString m_snapshotPath;
};
