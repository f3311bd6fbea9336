#pragma once

#include "clone/service/VolumeRenamer.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qvclone::service {

// The bytes a freshly made file system would leave free on a medium of a
// given size. For ext2/3/4 the answer is exact: the file system is made, as
// the copy helper would make it, in a sparse file of that size, and its
// super block's free block count is read. Other types have no estimate.
class FormatEstimate {
public:
    FormatEstimate(VolumeRenamer::ToolRunner runTool, std::string scratchFolder);

    std::optional<uint64_t> freeSpaceAfterFormatting(const std::string& fsType, uint64_t mediaSize) const;

    // Free bytes recorded in an ext2/3/4 super block of the image or device.
    static std::optional<uint64_t> extFreeBytes(const std::string& path);

private:
    VolumeRenamer::ToolRunner runTool_;
    std::string scratchFolder_;
};

} // namespace qvclone::service
