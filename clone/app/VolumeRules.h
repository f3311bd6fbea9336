#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace qvclone::app {

// What the clone window knows of one volume, as the volume layer reads it.
struct VolumeFacts {
    QString bsdName;      // kernel device name: "sdb1", "loop3"
    QString wholeDisk;    // the disk it lies on: "sdb" (itself for a whole disk)
    QString name;         // file-system label
    QString volumeKind;   // file-system type: "ext4", "xfs", "swap"
    QString volumeUUID;   // file-system UUID
    QString mediaContent; // partition type, or the partition-table type of a whole disk
    QString mountPoint;   // empty when not mounted
    bool readOnly = false;
    bool isNetwork = false;
    uint64_t spaceUsed = 0;
    // Free bytes a fresh file system would leave; nothing when unknown.
    std::optional<uint64_t> freeSpaceAfterFormatting;
    // Volume groups do not exist here; kept so that the rules read as they are meant.
    std::optional<QString> volumeGroupUUID;
    std::optional<QString> volumeRole;
};

// The rules that decide which volumes the clone window offers and accepts.
// Pure functions of the facts, so each is tested as a table.
class VolumeRules {
public:

    // Whether a volume arriving is listed at all: no network volume, no
    // firmware partition, no bare partition table, nothing read-only.
    static bool passesArrivalFilter(const VolumeFacts& volume);
    // Whether a listed volume may be a source or a target.
    static bool isSourceDisk(const VolumeFacts& volume);
    // Whether the target holds what the source uses once it is erased. A
    // target whose space cannot be estimated passes (the copy then tells).
    static bool checkSizes(const VolumeFacts* source, const VolumeFacts* target);
    // Incremental unless a volume-group member is cloned onto a plain volume.
    static bool isIncremental(const VolumeFacts& source, const VolumeFacts& target);
    // Two volumes on one disk: the same whole disk, not a prefix of a name.
    static bool onSameDisk(const VolumeFacts& first, const VolumeFacts& second);
    // A target that would be erased into another kind must not share its
    // disk with two or more other volumes. Passes when either is missing.
    static bool checkTarget(const VolumeFacts* source, const VolumeFacts* target,
        const std::vector<VolumeFacts>& allVolumes);
};

} // namespace qvclone::app
