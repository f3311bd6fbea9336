#pragma once

#include "clone/helper/SystemOps.h"

namespace qvclone::helper {

// The system operations on Linux: /proc/self/mountinfo, mount(2) and
// umount2(2), and tools started with posix_spawn from /usr/sbin, /usr/bin,
// /sbin or /bin with a fixed environment.
class LinuxSystemOps : public SystemOps {
public:
    std::optional<MountEntry> mountAt(const std::string& mountPoint) override;
    std::vector<MountEntry> mountsOf(const std::string& device) override;
    bool isBlockDevice(const std::string& path) override;
    bool isBtrfsSubvolume(const std::string& path) override;
    bool makeDirectory(const std::string& path) override;
    int unmount(const std::string& mountPoint) override;
    int mount(const std::string& device, const std::string& mountPoint, const std::string& fsType) override;
    int runTool(const std::string& program, const std::vector<std::string>& arguments) override;
};

} // namespace qvclone::helper
