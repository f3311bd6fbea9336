#pragma once

#include <string>

namespace qvclone::service {

// Where the volume layer reads the kernel's view of block devices and mounts.
// The service uses the defaults; tests point them at fixture trees.
struct VolumeSources {
    std::string sysBlockDir = "/sys/class/block";
    std::string mountInfoPath = "/proc/self/mountinfo";
    std::string devDir = "/dev";
    // Its device holds the service's own disk, which is never a clone target.
    std::string serviceExecutable = "/proc/self/exe";
};

} // namespace qvclone::service
