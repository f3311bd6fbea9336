#pragma once

#include <optional>
#include <string>
#include <vector>

// What the copy helper asks of the system beyond the mirror engine: the
// mount table, mounting, and running the file-system tools. An interface so
// that tests can watch every step of an erase without touching a disk.

namespace qvclone::helper {

struct MountEntry {
    std::string device; // the mount's source ("/dev/sdb1")
    std::string mountPoint;
    std::string fsType;
};

class SystemOps {
public:
    virtual ~SystemOps() = default;

    // The mount whose mount point is exactly this path.
    virtual std::optional<MountEntry> mountAt(const std::string& mountPoint) = 0;
    // Every mount of the device.
    virtual std::vector<MountEntry> mountsOf(const std::string& device) = 0;
    virtual bool isBlockDevice(const std::string& path) = 0;
    // Whether the path is the top of a btrfs subvolume.
    virtual bool isBtrfsSubvolume(const std::string& path) = 0;
    virtual bool makeDirectory(const std::string& path) = 0;
    virtual int unmount(const std::string& mountPoint) = 0;
    virtual int mount(const std::string& device, const std::string& mountPoint, const std::string& fsType) = 0;
    // Runs a system tool (looked up in the system's own program folders only)
    // with these arguments, never through a shell; its output goes to the
    // helper's standard error. The exit status, or -1 when it could not run.
    virtual int runTool(const std::string& program, const std::vector<std::string>& arguments) = 0;
};

} // namespace qvclone::helper
