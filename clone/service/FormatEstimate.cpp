#include "clone/service/FormatEstimate.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

namespace qvclone::service {

namespace {

// The ext2/3/4 super block and the fields read from it (little endian).
constexpr off_t kSuperBlockOffset = 1024;
constexpr size_t kSuperBlockBytes = 1024;
constexpr size_t kFreeBlocksLo = 0x0C;
constexpr size_t kLogBlockSize = 0x18;
constexpr size_t kMagic = 0x38;
constexpr size_t kFeatureIncompat = 0x60;
constexpr size_t kFreeBlocksHi = 0x158;
constexpr uint16_t kExtMagic = 0xEF53;
constexpr uint32_t kIncompat64Bit = 0x80;
constexpr uint32_t kMinBlockSize = 1024;
constexpr uint32_t kMaxLogBlockSize = 6;
constexpr const char* kImageTemplate = "/format-estimate.XXXXXX";

uint32_t littleEndian(const std::array<unsigned char, kSuperBlockBytes>& block, size_t offset, size_t bytes)
{
    uint32_t value = 0;
    for (size_t i = 0; i < bytes; ++i)
        value |= static_cast<uint32_t>(block[offset + i]) << (8 * i);
    return value;
}

bool isExt(const std::string& fsType)
{
    return fsType == "ext2" || fsType == "ext3" || fsType == "ext4";
}

} // namespace

FormatEstimate::FormatEstimate(VolumeRenamer::ToolRunner runTool, std::string scratchFolder)
    : runTool_(std::move(runTool))
    , scratchFolder_(std::move(scratchFolder))
{
}

std::optional<uint64_t> FormatEstimate::extFreeBytes(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::array<unsigned char, kSuperBlockBytes> block {};
    const ssize_t got = ::pread(fd, block.data(), block.size(), kSuperBlockOffset);
    ::close(fd);
    if (got != static_cast<ssize_t>(block.size()) || littleEndian(block, kMagic, 2) != kExtMagic)
        return std::nullopt;
    const uint32_t logBlockSize = littleEndian(block, kLogBlockSize, 4);
    if (logBlockSize > kMaxLogBlockSize)
        return std::nullopt;
    uint64_t freeBlocks = littleEndian(block, kFreeBlocksLo, 4);
    if (littleEndian(block, kFeatureIncompat, 4) & kIncompat64Bit)
        freeBlocks |= static_cast<uint64_t>(littleEndian(block, kFreeBlocksHi, 4)) << 32;
    return freeBlocks * (static_cast<uint64_t>(kMinBlockSize) << logBlockSize);
}

std::optional<uint64_t> FormatEstimate::freeSpaceAfterFormatting(const std::string& fsType, uint64_t mediaSize) const
{
    if (!isExt(fsType) || mediaSize == 0)
        return std::nullopt;
    std::string image = scratchFolder_ + kImageTemplate;
    const int fd = ::mkstemp(image.data());
    if (fd < 0)
        return std::nullopt;
    const bool sized = ::ftruncate(fd, static_cast<off_t>(mediaSize)) == 0;
    ::close(fd);
    std::optional<uint64_t> free;
    // -F: the "device" is a plain file; -q: its report is not needed.
    if (sized && runTool_("mkfs." + fsType, {"-q", "-F", image}) == 0)
        free = extFreeBytes(image);
    ::unlink(image.c_str());
    return free;
}

} // namespace qvclone::service
