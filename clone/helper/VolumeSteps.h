#pragma once

#include "clone/helper/SystemOps.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The helper's steps on whole volumes: erasing a target with the system's
// mkfs tool ("FORMAT", "REFORMAT") and snapshotting a btrfs source
// ("CREATE_SNAP"). Each ends with its marker line. Arguments come from the
// service but are checked as outside input: only known file-system types,
// no label or device that a tool could read as an option, never the volume
// mounted at "/", and every tool runs with an argument vector, no shell.

namespace qvclone::helper {

class VolumeSteps {
public:
    using LineWriter = std::function<void(std::string_view)>;

    VolumeSteps(SystemOps& system, LineWriter writeLine);

    // "eraseVolume", type, label, mount point: unmounts the volume, makes a
    // new file system on its device and mounts it again at the same place.
    void format(const std::vector<std::string>& arguments);
    // Device [, label]: makes a new file system of the noted target type on
    // the device (unmounting it first); it is not mounted again.
    void reformat(const std::vector<std::string>& arguments, const std::string& targetType);
    // "snapshot" [, source mount point, "/" by default]: a read-only snapshot
    // of a btrfs source in its ".clone-snapshots" folder, named by the date.
    void createSnapshot(const std::vector<std::string>& arguments);

    // Whether mkfs.<type> may be run for this type.
    static bool isSupportedType(const std::string& fsType);

private:
    int erase(const std::string& device, const std::string& fsType, const std::string& label, std::string& why);
    bool unmountAll(const std::string& device, std::string& why);

    SystemOps& system_;
    LineWriter writeLine_;
};

} // namespace qvclone::helper
