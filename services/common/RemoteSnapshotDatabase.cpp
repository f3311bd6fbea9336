/*
 * Keeps the SNAPSHOT table of the cached remote snapshot in step with finished operations. An
 * operation becomes a RowChange that waits in m_held until the row limit is reached, flush() is
 * called or the object is destroyed. flush() then opens the database, applies the changes in order
 * inside one transaction, and logs the applied ones after the commit. removeRows() and
 * removeRowsBeneath() go straight to the database past the held changes, so a caller that needs
 * them to act on those rows too must flush first.
 */
#include "services/common/RemoteSnapshotDatabase.h"

#include "services/common/LocalFileAttributes.h"

#include "core/snapshot/DSNode.h"
#include "core/snapshot/FileAttributeKeys.h"
#include "core/snapshot/SnapshotTable.h"
#include "core/sync/QVSyncOperation.h"
#include "platform/log/Log.h"
#include "platform/paths/PathContainment.h"
#include "platform/sqlite/Transaction.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <utility>
#include <QFileInfo>

namespace {

double secondsOf(const QVariant& date)
{
    // A missing or invalid date becomes 0.0; a valid one keeps its milliseconds as the fraction,
    // so 1500 ms gives 1.5.
    const QDateTime time = date.toDateTime();
    return time.isValid() ? double(time.toMSecsSinceEpoch()) / 1000.0 : 0.0;
}

// How long a write waits for another connection (a reader, or the restore
// service removing rows) to let go of the file.
constexpr std::chrono::milliseconds kBusyTimeout{5000};

// Opens the cache, which the snapshot save created; a missing file stays missing.
bool openExisting(platform::sqlite::Database& db, const QString& path)
{
    // The file can vanish between the check and the open; create = false keeps the open from
    // leaving a new, empty database in its place.
    if (QFileInfo::exists(path) && db.open(path, {.create = false, .busyTimeout = kBusyTimeout}))
        return true;
    QV_LOG("SQL error %s", qPrintable(db.lastError().message));
    return false;
}

// A folder's row goes with the rows of everything beneath it; another item's
// path removes its own row only.
bool deleteRowsOf(platform::sqlite::Database& db, const QString& path, int type)
{
    const bool removed = type == DSNodeTypeDirectory ? snapshottable::deleteAtOrBelow(db, path)
                                                     : snapshottable::deleteItem(db, path);
    if (!removed)
        QV_LOG("SQL DELETE failed. Error %s", qPrintable(db.message()));
    return removed;
}

} // namespace

RemoteSnapshotDatabase::RemoteSnapshotDatabase(QString databasePath) : m_databasePath(std::move(databasePath)) {}

// Destruction can block, since flush() may wait for another connection as long as kBusyTimeout
// allows.
RemoteSnapshotDatabase::~RemoteSnapshotDatabase() { flush(); }

int RemoteSnapshotDatabase::itemTypeOf(const std::optional<QVariantMap>& attributes)
{
    if (!attributes)
        return DSNodeTypeUnknown;
    const QString type = attributes->value(NSFileType).toString();
    if (type == NSFileTypeDirectory)
        return DSNodeTypeDirectory;
    if (type == NSFileTypeRegular)
        return DSNodeTypeFile;
    if (type == NSFileTypeSymbolicLink)
        return DSNodeTypeSymlink;
    // Kinds without a node type of their own, such as sockets and devices, which typeOf() reports
    // as unknown, end up here.
    return DSNodeTypeUnknown;
}

bool RemoteSnapshotDatabase::remoteSnapshotMigrated() const
{
    // Asked ahead of openExisting(), which makes the same check, so that a cache not yet created
    // is answered without an SQL error in the log.
    if (!QFileInfo::exists(m_databasePath))
        return false;
    platform::sqlite::Database db;
    if (!openExisting(db, m_databasePath) || !snapshottable::isSaved(db))
        return false;
    QV_LOG("Migration completed already");
    return true;
}

void RemoteSnapshotDatabase::updateSnapshotTable(const QString& path, int type,
                                                 const SnapshotAttributes& snapshotAttributes)
{
    if (type == QVSyncOperation::kTypeDelete) {
        QV_LOG("Removing Backup Path %s", qPrintable(path));
        hold(RowChange{.path = path, .remove = true});
        return;
    }
    if (type != QVSyncOperation::kTypeSync && type != QVSyncOperation::kTypeCreateDirectory)
        return;
    // The item is read now and not at the flush, so a held row keeps the attributes found at this
    // call even if the file changes or goes while the row waits.
    std::optional<QVariantMap> attributes = localAttributesOfItemAtPath(path);
    if (!attributes) {
        QV_LOG("File attribute error from path: %s", qPrintable(path));
        attributes = snapshotAttributes ? snapshotAttributes(path) : std::nullopt;
    }
    hold(rowOf(path, attributes));
}

RemoteSnapshotDatabase::RowChange RemoteSnapshotDatabase::rowOf(const QString& path,
                                                                const std::optional<QVariantMap>& attributes)
{
    // With no attributes the map is empty and each lookup yields an invalid QVariant, so the row
    // is still made, with type DSNodeTypeUnknown, size 0 and both times 0.0.
    const QVariantMap values = attributes.value_or(QVariantMap());
    return RowChange{.path = path,
                     .type = itemTypeOf(attributes),
                     .size = values.value(NSFileSize).toLongLong(),
                     .modified = secondsOf(values.value(NSFileModificationDate)),
                     .started = secondsOf(values.value(NSFileCreationDate))};
}

void RemoteSnapshotDatabase::hold(RowChange change)
{
    m_held.push_back(std::move(change));
    // With a limit of 3, two changes wait and the third writes all three; with the default of 1 no
    // change is left waiting.
    if (m_held.size() >= m_rowsPerTransaction)
        flush();
}

void RemoteSnapshotDatabase::setRowsPerTransaction(int rows)
{
    // Raised to at least 1 before the conversion: a negative int would become a huge std::size_t,
    // and the limit would never be reached.
    m_rowsPerTransaction = std::size_t(std::max(rows, 1));
    if (m_held.size() >= m_rowsPerTransaction)
        flush();
}

void RemoteSnapshotDatabase::flush()
{
    // Leaving before the open means that a flush with nothing to write neither touches the file
    // nor logs a missing cache.
    if (m_held.empty())
        return;
    // Given up rows are not retried: the next change may succeed, and the
    // in-memory snapshot has them all the same.
    const std::vector<RowChange> changes = std::exchange(m_held, {});
    platform::sqlite::Database db;
    if (!openExisting(db, m_databasePath))
        return;
    // Locals are destroyed in reverse order, so the statement and the transaction go before the
    // connection they work on. Keep db declared first.
    platform::sqlite::Transaction transaction(db);
    platform::sqlite::Statement writer = snapshottable::prepareItemWriter(db);
    if (!transaction.isActive() || !writer.isValid()) {
        QV_LOG("SQL error %s", qPrintable(db.message()));
        return;
    }
    // The pointers refer to elements of changes, which is const and outlives this list, so they
    // stay valid until the log lines are written.
    std::vector<const RowChange*> applied;
    for (const RowChange& change : changes) {
        // A row that fails is logged by apply() and left out of the list, but it does not stop the
        // batch: the rows after it are still tried and the commit still follows.
        if (apply(db, writer, change))
            applied.push_back(&change);
    }
    // Success is logged after the commit, because until then no row of the batch is lasting and a
    // failed commit would make the log lines untrue.
    if (!transaction.commit()) {
        QV_LOG("SQL error %s", qPrintable(db.message()));
        return;
    }
    for (const RowChange* change : applied)
        logApplied(*change);
}

bool RemoteSnapshotDatabase::apply(platform::sqlite::Database& db, platform::sqlite::Statement& writer,
                                   const RowChange& change)
{
    // A deleted item's rows go with everything beneath its path: a file has nothing there, so
    // its kind, which the snapshot has forgotten by the time the row goes, does not matter.
    if (change.remove)
        return deleteRowsOf(db, change.path, DSNodeTypeDirectory);
    // The one prepared statement is bound anew for each row written, so a batch prepares its
    // insert once.
    snapshottable::bindItem(writer, change.path.toStdString(), change.size, change.type, change.modified,
                            change.started);
    if (!writer.run()) {
        QV_LOG("SQL Insert failed. Error %s", qPrintable(db.message()));
        return false;
    }
    return true;
}

void RemoteSnapshotDatabase::logApplied(const RowChange& change)
{
    if (change.remove)
        QV_LOG("SQL DELETE completed path: %s", qPrintable(change.path));
    else
        QV_LOG("SQL Insert completed path: %s", qPrintable(change.path));
}

void RemoteSnapshotDatabase::removeRows(const QString& path, int type) const
{
    QV_LOG("Removing Backup Path %s type %d", qPrintable(path), type);
    platform::sqlite::Database db;
    if (openExisting(db, m_databasePath) && deleteRowsOf(db, path, type))
        QV_LOG("SQL DELETE completed path: %s", qPrintable(path));
}

void RemoteSnapshotDatabase::removeRowsBeneath(const QString& folder) const
{
    platform::sqlite::Database db;
    if (!openExisting(db, m_databasePath))
        return;
    // The shared condition matches the folder as well as what lies beneath it, and the added test
    // spares the folder's own row: for /a, the row of /a/b goes and that of /a stays. Reusing ?1
    // works as long as sqlAtOrBelowValues() puts the folder's path first.
    const QByteArray sql = "DELETE FROM SNAPSHOT WHERE " + platform::paths::sqlAtOrBelow("PATH", 1) + " AND PATH != ?1";
    platform::sqlite::Statement statement = db.prepare(sql.constData());
    statement.bind(1, platform::paths::sqlAtOrBelowValues(folder));
    if (statement.isValid() && statement.run())
        QV_LOG("SQL DELETE completed beneath path: %s", qPrintable(folder));
    else
        QV_LOG("SQL DELETE failed. Error %s", qPrintable(db.message()));
}
