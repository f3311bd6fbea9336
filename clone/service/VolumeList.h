#pragma once

#include "clone/service/AQVDisk.h"

#include <optional>
#include <string>
#include <vector>

namespace qvclone::service {

// The volumes a clone may use, read afresh from the block devices at every
// call: a volume that has gone is never answered, and one that has been
// erased or relabelled is seen as it is now.
class VolumeList {
public:
    explicit VolumeList(BlockDevices devices);

    // Block devices holding a file system, without firmware (EFI system)
    // partitions and without read-only media.
    std::vector<AQVDisk> volumes() const;
    // The first volume whose file-system UUID equals the text, ignoring case.
    std::optional<AQVDisk> diskByUuid(const std::string& uuid) const;
    std::optional<AQVDisk> diskByBsdName(const std::string& bsdName) const;

private:
    BlockDevices devices_;
};

} // namespace qvclone::service
