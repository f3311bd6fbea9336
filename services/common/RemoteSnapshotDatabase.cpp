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
#include <QFileInfo>

namespace {

double secondsOf(const QVariant& date)
{
    const QDateTime time = date.toDateTime();
    return time.isValid() ? double(time.toMSecsSinceEpoch()) / 1000.0 : 0.0;
}

// Opens the cache, which the snapshot save created; a missing file stays missing.
bool openExisting(platform::sqlite::Database& db, const QString& path)
{
    if (snapshottable::open(db, path, false))
        return true;
    QV_LOG("SQL error %s", qPrintable(db.lastError().message));
    return false;
}

} // namespace

RemoteSnapshotDatabase::RemoteSnapshotDatabase(QString databasePath) : m_databasePath(std::move(databasePath)) {}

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
    return DSNodeTypeUnknown;
}

bool RemoteSnapshotDatabase::remoteSnapshotMigrated() const
{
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
    if (type != QVSyncOperation::kTypeSync && type != QVSyncOperation::kTypeCreateDirectory
        && type != QVSyncOperation::kTypeDelete)
        return;
    std::optional<QVariantMap> attributes = localAttributesOfItemAtPath(path);
    if (!attributes) {
        QV_LOG("File attribute error from path: %s", qPrintable(path));
        attributes = snapshotAttributes ? snapshotAttributes(path) : std::nullopt;
    }
    if (type == QVSyncOperation::kTypeDelete)
        removeRows(path, itemTypeOf(attributes));
    else
        writeRow(path, attributes);
}

void RemoteSnapshotDatabase::writeRow(const QString& path, const std::optional<QVariantMap>& attributes) const
{
    platform::sqlite::Database db;
    if (!openExisting(db, m_databasePath))
        return;
    platform::sqlite::Transaction transaction(db);
    platform::sqlite::Statement statement = snapshottable::prepareItemWriter(db);
    if (!transaction.isActive() || !statement.isValid())
        return;
    const QVariantMap values = attributes.value_or(QVariantMap());
    snapshottable::bindItem(statement, path.toStdString(), values.value(NSFileSize).toLongLong(), itemTypeOf(attributes),
                            secondsOf(values.value(NSFileModificationDate)),
                            secondsOf(values.value(NSFileCreationDate)));
    if (!statement.run()) {
        QV_LOG("SQL Insert failed. Error %s", qPrintable(db.message()));
        return;
    }
    if (transaction.commit())
        QV_LOG("SQL Insert completed path: %s", qPrintable(path));
}

void RemoteSnapshotDatabase::removeRows(const QString& path, int type) const
{
    QV_LOG("Removing Backup Path %s type %d", qPrintable(path), type);
    platform::sqlite::Database db;
    if (!openExisting(db, m_databasePath))
        return;
    // A folder's row goes with the rows of everything beneath it; another
    // item's path removes its own row only.
    const bool removed = type == DSNodeTypeDirectory ? snapshottable::deleteAtOrBelow(db, path)
                                                     : snapshottable::deleteItem(db, path);
    if (removed)
        QV_LOG("SQL DELETE completed path: %s", qPrintable(path));
    else
        QV_LOG("SQL DELETE failed. Error %s", qPrintable(db.message()));
}

void RemoteSnapshotDatabase::removeRowsBeneath(const QString& folder) const
{
    platform::sqlite::Database db;
    if (!openExisting(db, m_databasePath))
        return;
    const QByteArray sql = "DELETE FROM SNAPSHOT WHERE " + platform::paths::sqlAtOrBelow("PATH", 1) + " AND PATH != ?1";
    platform::sqlite::Statement statement = db.prepare(sql.constData());
    statement.bind(1, platform::paths::sqlAtOrBelowValues(folder));
    if (statement.isValid() && statement.run())
        QV_LOG("SQL DELETE completed beneath path: %s", qPrintable(folder));
    else
        QV_LOG("SQL DELETE failed. Error %s", qPrintable(db.message()));
}
