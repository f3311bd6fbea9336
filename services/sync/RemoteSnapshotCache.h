#pragma once

#include "core/snapshot/DirSnapshot.h"
#include "interfaces/SyncContract.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstddef>
#include <vector>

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
// The row of an upload that completed is held and written together with
// others (kHeldRowsLimit at a time, or by flushHeldRows), since a synced
// transaction per small file would cap the rate. A held row only brings
// forward what the change list reports again after the stored cursor, and
// every other write (a change list, a whole tree, a delete, a move) writes
// the held rows first, so the cursor is never ahead of them: rows lost with
// the process come back from the change list, and rows are written in the
// order they came.
//
// The moves into the server's trash that this computer made and whose entries
// the change list has not brought yet (DirSnapshot::trashMovesMadeHere) are
// kept beside the rows, written in the transaction of every write that
// follows the tree (a change list, a whole tree, a move), so that after a
// restart the list's entry of such a move still moves nothing.
//
// The files a change list changed while this computer held them as that list
// left them (one size and second), whose fetch has not ended, are kept too
// ("fetches due"), written in the transaction of that list's rows and cursor:
// a process that ends before it fetched them leaves rows that size and time
// no longer tell from this computer's files, and the next process fetches
// them from here. An ended fetch is held and written with the held rows.
//
// Paths always reach SQL as bound parameters; a folder's subtree is matched by
// whole components. The database is created 0600. Not thread-safe on its own:
// the service calls it from its snapshot queue.
class RemoteSnapshotCache {
public:
    // `snapshotPath` is the path the snapshot files are named by ("remote_snap");
    // the database is that path + ".db".
    explicit RemoteSnapshotCache(QString snapshotPath);
    // Writes the held rows.
    ~RemoteSnapshotCache();
    RemoteSnapshotCache(const RemoteSnapshotCache&) = delete;
    RemoteSnapshotCache& operator=(const RemoteSnapshotCache&) = delete;

    static constexpr std::size_t kHeldRowsLimit = 500;

    QString snapshotPath() const { return m_snapshotPath; }
    QString databasePath() const { return m_snapshotPath + synccontract::kDatabaseSuffix; }

    // True when the database holds a completed write (a STATUS row with Status 1).
    bool isRemoteSnapshotMigrated() const;
    // The cursor the rows are current to; 0 when there is none or the database is not complete.
    qint32 cursor() const;

    // The stored moves into the trash made here, oldest first, for the snapshot loaded from the rows.
    DirSnapshot::TrashMoves trashMovesMadeHere() const;

    // Replaces every row by the snapshot's and stores the cursor; false when
    // the write failed (the database then has no cursor).
    bool replaceAll(const DirSnapshot& snapshot, qint32 cursor);
    // Rewrites the rows of the changed paths (each with its subtree and its
    // parent folders) from the snapshot, adds the fetches due and stores the
    // cursor, all or nothing.
    bool applyChanges(const DirSnapshot& snapshot, const QStringList& changedPaths, qint32 cursor,
                      const QStringList& fetchesDue = {});

    // The remote paths whose fetch a change list asked for and that has not ended.
    QStringList fetchesDue() const;
    // Makes the fetches due on their own, apart from any rows: for a list
    // whose rows could not be written, or are written whole. False when the
    // cache could not take them.
    bool addFetchesDue(const QStringList& paths);
    // The fetch of the path ended (or is no longer due); held like an upload's row.
    void fetchEnded(const QString& path);

    // The rows one completed operation changes; the cursor stays as it is (a
    // change list that reports the same change later rewrites the same rows).
    // Holds the row of one item from its snapshot attributes (none: a row of unknown kind).
    void writeItemRow(const QString& path, const QVariantMap& attributes);
    // Writes the held rows in one transaction; rows that fail are dropped (the change list brings them).
    void flushHeldRows();
    bool hasHeldRows() const { return !m_heldRows.empty() || !m_endedFetches.isEmpty(); }
    // Deletes the row of the path and every row below it.
    bool deleteItemRows(const QString& path);
    // Moves the rows of the path and of everything below it to the new path, in one transaction
    // with the snapshot's moves into the trash made here (the move is in the snapshot already;
    // without a snapshot the stored moves stay as they are).
    bool moveItemRows(const QString& from, const QString& to, const DirSnapshot* snapshot);

private:
    struct HeldRow {
        QString path;
        QVariantMap attributes;
    };

    bool forgetCursor() const;
    bool openForRowChange(platform::sqlite::Database& db) const;

    QString m_snapshotPath;
    std::vector<HeldRow> m_heldRows;
    QStringList m_endedFetches;
};
