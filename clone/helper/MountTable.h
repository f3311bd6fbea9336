#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvclone::helper {

// One line of the kernel's mount table (mountinfo format), its escapes undone.
struct MountTableEntry {
    std::string device;     // "major:minor"
    std::string root;       // the mounted folder inside its file system; "/" for a whole one
    std::string mountPoint;
    std::string fsType;
    std::string source;
};

// A snapshot of the mount table. Read again whenever an answer must be live.
class MountTable {
public:
    static MountTable parse(std::string_view text);
    // Nothing when the file cannot be read.
    static std::optional<MountTable> read(const std::string& path);

    const std::vector<MountTableEntry>& entries() const { return entries_; }
    // The first mount of the whole file system on the device (bind mounts of
    // a folder inside it come after), else any mount of it.
    const MountTableEntry* findByDevice(std::string_view device) const;
    // The last mount at that point: it hides the earlier ones.
    const MountTableEntry* findByMountPoint(std::string_view mountPoint) const;

private:
    std::vector<MountTableEntry> entries_;
};

} // namespace qvclone::helper
