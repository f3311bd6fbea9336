#pragma once

#include <QString>
#include <QVariantMap>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace platform::sqlite {
class Database;
class Statement;
}

// The SQLite form of the service's cached remote snapshot ("remote_snap.db",
// the snapshot files' form, see core/snapshot/SnapshotTable.h), kept in line
// with the server row by row after each completed operation.
//
// Every write opens the database, does its work in one transaction and
// closes it again; paths are always bound as parameters, never spliced into
// SQL. The backup service writes it and the restore service removes the rows
// of what it deleted; the database waits a while for the other process's
// transaction. Not thread-safe on its own: a service calls it from its
// snapshot queue.
//
// Row changes from completed operations may be held back and written
// together (setRowsPerTransaction), since a synced transaction per finished
// small file would cap a backup's rate; they are applied in the order they
// came. Rows still held when the process dies are lost: the cache is only
// trusted after a clean close, which flushes.
class RemoteSnapshotDatabase {
public:

    // The remote snapshot's attributes of a path, asked when the local item is gone.
    using SnapshotAttributes = std::function<std::optional<QVariantMap>(const QString& path)>;

    explicit RemoteSnapshotDatabase(QString databasePath);
    // Writes the row changes still held.
    ~RemoteSnapshotDatabase();
    RemoteSnapshotDatabase(const RemoteSnapshotDatabase&) = delete;
    RemoteSnapshotDatabase& operator=(const RemoteSnapshotDatabase&) = delete;

    QString databasePath() const { return m_databasePath; }

    // True when the database holds a complete snapshot (a STATUS row with Status 1).
    bool remoteSnapshotMigrated() const;

    // Applies one completed operation on `path` (its QVSyncOperation type):
    // a sync or a folder creation writes its row from the local item's
    // attributes (else the snapshot's), a deletion removes its row and the
    // rows of everything beneath it; other types change nothing.
    // The change is held while fewer than the rows per transaction wait.
    void updateSnapshotTable(const QString& path, int type, const SnapshotAttributes& snapshotAttributes);

    // Up to `rows` row changes are held and then written in one transaction;
    // 1 (the default) writes each at once. A smaller limit writes what waits.
    void setRowsPerTransaction(int rows);
    // Writes the held row changes, in order, in one transaction.
    void flush();
    bool hasHeldRows() const { return !m_held.empty(); }

    // Removes the row of `path` and, for a folder (type a DSNodeType), the rows
    // of everything beneath it; the kind is the caller's.
    void removeRows(const QString& path, int type) const;
    // Removes the rows of everything beneath the folder, keeping its own.
    void removeRowsBeneath(const QString& folder) const;

    // The TYPE column's value (a DSNodeType) for an item's attributes.
    static int itemTypeOf(const std::optional<QVariantMap>& attributes);

private:
    // A row to write, or the row of `path` (and, for a folder, those beneath) to remove.
    struct RowChange {
        QString path;
        bool remove = false;
        int type = 0;   // a DSNodeType; a removal takes what lies beneath whatever its kind
        qint64 size = 0;
        double modified = 0;
        double started = 0;
    };
    static RowChange rowOf(const QString& path, const std::optional<QVariantMap>& attributes);
    void hold(RowChange change);
    static bool apply(platform::sqlite::Database& db, platform::sqlite::Statement& writer, const RowChange& change);
    static void logApplied(const RowChange& change);

    QString m_databasePath;
    std::vector<RowChange> m_held;
    std::size_t m_rowsPerTransaction = 1;
};
