#pragma once

#include "clone/service/BlockDevices.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qvclone::service {

// One block device holding a volume, named by its kernel name ("sdb1",
// "loop3"). Nothing is cached: every answer is read again from sysfs, the
// file system's super block or the mount table, so a wrapper stays true while
// its volume is erased, relabelled or remounted.
class AQVDisk {
public:
    AQVDisk(std::string bsdName, BlockDevices devices);

    bool operator==(const AQVDisk& other) const { return bsdName_ == other.bsdName_; }

    const std::string& bsdName() const { return bsdName_; }
    std::string devicePath() const;
    // The file system's label, type and UUID; empty when none is found.
    std::string name() const;
    std::string volumeKind() const;
    std::string volumeUUID() const;
    bool mediaWhole() const;
    std::string wholeDisk() const;
    bool isReadOnly() const;
    uint64_t mediaSize() const;
    std::optional<std::string> mountPoint() const;
    bool isMounted() const { return mountPoint().has_value(); }
    // Bytes in use on the mounted file system; 0 when not mounted.
    uint64_t spaceUsed() const;
    // A named, mounted volume with a file system.
    bool isSourceDisk() const;
    bool isTargetDisk() const { return isSourceDisk(); }
    // True when the volume lies on the disk that holds "/" or the service's
    // own executable: such a volume is never erased or written as a target.
    bool isProtected() const;

    // Mounts the volume read-write at a folder named after its UUID inside
    // mountBase (made when missing); true when it is mounted afterwards.
    bool mount(const std::string& mountBase) const;
    // Mounts an unmounted volume read-only, without devices or set-user-ID
    // programs, at a fresh folder inside mountBase.
    bool mountPrivately(const std::string& mountBase) const;
    bool unmount() const;

private:
    std::optional<std::string> wholeDiskOfDevice(const std::string& deviceNumber) const;
    bool mountAt(const std::string& folder, unsigned long flags) const;

    std::string bsdName_;
    BlockDevices devices_;
};

} // namespace qvclone::service
