#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// The SQLite form of the service's cached remote snapshot ("remote_snap.db",
// the snapshot files' form, see core/snapshot/SnapshotTable.h), kept in line
// with the server row by row after each completed operation.
//
// Every call opens the database, does its work in one transaction and
// closes it again; paths are always bound as parameters, never spliced into
// SQL. The backup service writes it and the restore service removes the rows
// of what it deleted; the database waits a while for the other process's
// transaction. Not thread-safe on its own: a service calls it from its
// snapshot queue.
class RemoteSnapshotDatabase {
public:

    // The in-memory snapshot's attributes of a path, asked when the local item is gone.
    using SnapshotAttributes = std::function<std::optional<QVariantMap>(const QString& path)>;

    explicit RemoteSnapshotDatabase(QString databasePath);

    QString databasePath() const { return m_databasePath; }

    // True when the database holds a complete snapshot (a STATUS row with Status 1).
    bool remoteSnapshotMigrated() const;

    // Applies one completed operation on `path` (its QVSyncOperation type):
    // a sync or a folder creation writes its row from the local item's
    // attributes (else the snapshot's), a deletion removes its row and, for a
    // folder, the rows of everything beneath it; other types change nothing.
    void updateSnapshotTable(const QString& path, int type, const SnapshotAttributes& snapshotAttributes);

    // Removes the row of `path` and, for a folder (type a DSNodeType), the rows
    // of everything beneath it; the kind is the caller's.
    void removeRows(const QString& path, int type) const;
    // Removes the rows of everything beneath the folder, keeping its own.
    void removeRowsBeneath(const QString& folder) const;

    // The TYPE column's value (a DSNodeType) for an item's attributes.
    static int itemTypeOf(const std::optional<QVariantMap>& attributes);

private:
    void writeRow(const QString& path, const std::optional<QVariantMap>& attributes) const;

    QString m_databasePath;
};
