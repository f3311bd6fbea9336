#pragma once

#include "platform/sqlite/Database.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace qvclone::service {

// What the service remembers of one volume: the last snapshot a clone made of
// it or restored onto it.
struct VolumeSnapData {
    QString volumeUuid;
    QString volumeType; // "Source" or "Target"
    QString volumeMountpoint;
    QString volumeSnapshot;
    QDateTime createdDate;
};

// The service's snapshot records in SQLite, one per volume. A volume is known
// by its file-system UUID, which stays the same however and wherever the
// volume is attached (device names do not); UUIDs compare without regard to
// case, as tools print them in either.
class VolumeSnap {
public:
    static const QString kDefaultPath;

    // Opens (or makes) the store; its folder is made private to root.
    bool open(const QString& path);
    bool isOpen() const { return db_.isOpen(); }

    std::optional<VolumeSnapData> volumeSnapWithVolume(const QString& volumeUuid);
    // Writes the record, replacing the volume's earlier one.
    bool saveVolumeSnap(const VolumeSnapData& data);
    // The volume's record (there is at most one).
    std::optional<VolumeSnapData> lastSnapshotWithVolume(const QString& volumeUuid)
    {
        return volumeSnapWithVolume(volumeUuid);
    }
    // The newest record of all.
    std::optional<VolumeSnapData> lastSnap();
    // Every record, oldest first.
    std::vector<VolumeSnapData> allSnaps();

private:
    std::vector<VolumeSnapData> select(const char* sql, const QString& volumeUuid = {});

    platform::sqlite::Database db_;
};

} // namespace qvclone::service
