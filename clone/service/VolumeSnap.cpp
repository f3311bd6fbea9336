/*
 * Keeps one snapshot record per volume in an SQLite table. open must succeed first: until then
 * reads give nothing and saves return false. The read methods build on kColumns and share select,
 * which turns rows into records; saveVolumeSnap inserts or overwrites the row of its volume.
 */
#include "clone/service/VolumeSnap.h"

#include "platform/paths/Paths.h"

#include <QFileInfo>

#include <cstdio>

namespace qvclone::service {

const QString VolumeSnap::kDefaultPath = QStringLiteral("/var/lib/mirrorhost/Replikon.sqlite");

namespace {

// NOCASE makes UUIDs that differ only in ASCII case the same key, both when looking up a volume
// and when a save meets an existing row.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS volume_snap("
    "volume_uuid TEXT PRIMARY KEY NOT NULL COLLATE NOCASE,"
    "volume_type TEXT,"
    "volume_mountpoint TEXT,"
    "volume_snapshot TEXT,"
    "created_date INTEGER NOT NULL)";

constexpr const char* kColumns =
    "SELECT volume_uuid, volume_type, volume_mountpoint, volume_snapshot, created_date FROM volume_snap ";

// Zero-based result columns, which must stay in the order of kColumns.
enum Column { kUuid, kType, kMountpoint, kSnapshot, kCreated };

} // namespace

bool VolumeSnap::open(const QString& path)
{
    // SQLite creates the database file but not its folder.
    if (!platform::paths::ensureFolder(QFileInfo(path).absolutePath()))
        return false;
    platform::sqlite::Database::Options options;
    options.busyTimeout = std::chrono::seconds(5);
    if (!db_.open(path, options) || !db_.execute(kSchema)) {
        std::fprintf(stderr, "The snapshot store %s cannot be opened: %s\n", qPrintable(path),
            qPrintable(db_.message()));
        // Closed after the message is read, so that a database whose schema failed does not count
        // as open for the other methods.
        db_.close();
        return false;
    }
    return true;
}

std::vector<VolumeSnapData> VolumeSnap::select(const char* sql, const QString& volumeUuid)
{
    std::vector<VolumeSnapData> records;
    if (!db_.isOpen())
        return records;
    auto statement = db_.prepare(sql);
    // A null text marks a statement without a parameter; an empty one would still be bound.
    if (!volumeUuid.isNull())
        statement.bind(1, volumeUuid);
    while (statement.step() == platform::sqlite::Statement::Step::Row) {
        records.push_back({statement.text(kUuid), statement.text(kType), statement.text(kMountpoint),
            statement.text(kSnapshot), QDateTime::fromMSecsSinceEpoch(statement.int64(kCreated), Qt::UTC)});
    }
    return records;
}

std::optional<VolumeSnapData> VolumeSnap::volumeSnapWithVolume(const QString& volumeUuid)
{
    if (volumeUuid.isEmpty())
        return std::nullopt;
    static const std::string sql = std::string(kColumns) + "WHERE volume_uuid = ?1";
    auto records = select(sql.c_str(), volumeUuid);
    if (records.empty())
        return std::nullopt;
    return records.front();
}

bool VolumeSnap::saveVolumeSnap(const VolumeSnapData& data)
{
    if (!db_.isOpen() || data.volumeUuid.isEmpty())
        return false;
    std::fprintf(stderr, "Saving Snapshot for volume: %s on the Database\n", qPrintable(data.volumeUuid));
    // Updating on conflict keeps the row and its rowid, which lastSnap and allSnaps sort by when
    // times are equal; INSERT OR REPLACE would delete the row and insert a new one. The stored
    // spelling of the UUID stays that of the first save.
    auto statement = db_.prepare(
        "INSERT INTO volume_snap(volume_uuid, volume_type, volume_mountpoint, volume_snapshot, created_date) "
        "VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(volume_uuid) DO UPDATE SET "
        "volume_type = excluded.volume_type, volume_mountpoint = excluded.volume_mountpoint, "
        "volume_snapshot = excluded.volume_snapshot, created_date = excluded.created_date");
    statement.bind(1, data.volumeUuid);
    statement.bind(2, data.volumeType);
    statement.bind(3, data.volumeMountpoint);
    statement.bind(4, data.volumeSnapshot);
    statement.bind(5, data.createdDate.toMSecsSinceEpoch());
    if (!statement.run()) {
        std::fprintf(stderr, "Saving the snapshot record failed: %s\n", qPrintable(db_.message()));
        return false;
    }
    return true;
}

std::optional<VolumeSnapData> VolumeSnap::lastSnap()
{
    // When two records have the same time, the one with the higher rowid wins, so the answer does
    // not vary between calls.
    static const std::string sql = std::string(kColumns) + "ORDER BY created_date DESC, rowid DESC LIMIT 1";
    auto records = select(sql.c_str());
    if (records.empty())
        return std::nullopt;
    return records.front();
}

std::vector<VolumeSnapData> VolumeSnap::allSnaps()
{
    // The exact reverse of lastSnap's order, so the last element is the record lastSnap returns.
    static const std::string sql = std::string(kColumns) + "ORDER BY created_date, rowid";
    return select(sql.c_str());
}

} // namespace qvclone::service
