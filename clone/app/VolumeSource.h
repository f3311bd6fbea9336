#pragma once

#include "clone/app/VolumeRules.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace qvclone::app {

// Where the clone window learns the machine's volumes. Read afresh at each
// call; tests and screenshots give a fixed list.
class VolumeSource {
public:
    virtual ~VolumeSource() = default;
    // The volumes that pass the arrival filter, in device order.
    virtual std::vector<VolumeFacts> volumes() = 0;
    // What a fresh file system of the source's type would leave free on the
    // target's medium; nothing when it cannot be told.
    virtual std::optional<uint64_t> freeSpaceAfterFormatting(const VolumeFacts& target, const QString& fsType) = 0;
};

// The machine's own volumes, from /sys/class/block, the mount table and the
// file systems' super blocks (which a user reads where the devices let them).
class SystemVolumeSource : public VolumeSource {
public:
    std::vector<VolumeFacts> volumes() override;
    std::optional<uint64_t> freeSpaceAfterFormatting(const VolumeFacts& target, const QString& fsType) override;
};

} // namespace qvclone::app
