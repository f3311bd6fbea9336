#pragma once

#include "clone/service/VolumeSources.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvclone::service {

// The kernel's block devices as the sysfs class folder lists them: names such
// as "sda1" or "loop3", their device numbers, sizes and whole disks.
class BlockDevices {
public:
    explicit BlockDevices(VolumeSources sources);

    const VolumeSources& sources() const { return sources_; }
    std::vector<std::string> names() const;
    // "major:minor", empty when the device is gone.
    std::string deviceNumber(const std::string& name) const;
    std::optional<std::string> nameOfDevice(const std::string& deviceNumber) const;
    bool exists(const std::string& name) const;
    bool isPartition(const std::string& name) const;
    // The disk a partition lies on; a whole disk is its own.
    std::string wholeDisk(const std::string& name) const;
    uint64_t sizeBytes(const std::string& name) const;
    bool isReadOnly(const std::string& name) const;
    std::string devicePath(const std::string& name) const;

private:
    std::string attribute(const std::string& name, const char* file) const;

    VolumeSources sources_;
};

} // namespace qvclone::service
