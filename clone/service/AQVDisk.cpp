/*
 * Answers questions about one block device and mounts or unmounts it. Only the device's name and
 * the BlockDevices view are stored; label, type, UUID and mount point are read again on each call,
 * so the answers follow an erase or a remount, and two calls in a row may differ. A device is
 * matched to the mount table by its number, not its path. Both ways of mounting prepare a folder
 * and leave the system call to mountAt().
 */
#include "clone/service/AQVDisk.h"

#include "clone/service/BlockProbe.h"
#include "clone/helper/MountTable.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qvclone::service {

namespace {

// Only the owner may enter the mount folders.
constexpr mode_t kMountFolderMode = 0700;
// mkdtemp needs a template that ends in at least six X characters. The leading slash joins it to
// the mount base.
constexpr const char* kPrivateMountTemplate = "/Replikon.XXXXXXXX";
constexpr const char* kRootMountPoint = "/";

// A UUID names a mount folder only when it cannot leave that folder.
bool isSafeFolderName(const std::string& uuid)
{
    // Hexadecimal digits and hyphens pass, so 1A2B-3C4D is accepted while ../x fails at its first
    // character. An empty UUID is refused, as it would name the mount base itself.
    return !uuid.empty() && std::all_of(uuid.begin(), uuid.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
    });
}

// Writes the number as the mount table does, for instance 253:1, so that both can be looked up the
// same way.
std::string deviceNumberOf(dev_t device)
{
    return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

} // namespace

AQVDisk::AQVDisk(std::string bsdName, BlockDevices devices)
    : bsdName_(std::move(bsdName))
    , devices_(std::move(devices))
{
}

std::string AQVDisk::devicePath() const
{
    return devices_.devicePath(bsdName_);
}

// An empty string means either that the probe found no identity or that the label itself is empty;
// callers cannot tell these apart. volumeKind() and volumeUUID() work the same way.
std::string AQVDisk::name() const
{
    const auto identity = probeBlockIdentity(devicePath());
    return identity ? identity->label : std::string();
}

std::string AQVDisk::volumeKind() const
{
    const auto identity = probeBlockIdentity(devicePath());
    return identity ? identity->type : std::string();
}

std::string AQVDisk::volumeUUID() const
{
    const auto identity = probeBlockIdentity(devicePath());
    return identity ? identity->uuid : std::string();
}

bool AQVDisk::mediaWhole() const
{
    return !devices_.isPartition(bsdName_);
}

std::string AQVDisk::wholeDisk() const
{
    return devices_.wholeDisk(bsdName_);
}

bool AQVDisk::isReadOnly() const
{
    return devices_.isReadOnly(bsdName_);
}

uint64_t AQVDisk::mediaSize() const
{
    return devices_.sizeBytes(bsdName_);
}

std::optional<std::string> AQVDisk::mountPoint() const
{
    const std::string device = devices_.deviceNumber(bsdName_);
    // A device without a number, such as one that has gone, counts as not mounted.
    if (device.empty())
        return std::nullopt;
    const auto table = helper::MountTable::read(devices_.sources().mountInfoPath);
    if (!table) {
        std::fprintf(stderr, "reading the mount table failed: %s\n", std::strerror(errno));
        return std::nullopt;
    }
    const helper::MountTableEntry* entry = table->findByDevice(device);
    if (!entry)
        return std::nullopt;
    return entry->mountPoint;
}

uint64_t AQVDisk::spaceUsed() const
{
    const auto point = mountPoint();
    if (!point)
        return 0;
    struct statvfs stats {};
    if (statvfs(point->c_str(), &stats) != 0) {
        std::fprintf(stderr, "statvfs failed: %s\n", std::strerror(errno));
        return 0;
    }
    // Counts all blocks that are not free, so space the file system reserves but has not filled is
    // not counted as used. With f_frsize 4096, 1000 blocks and 400 free, the result is 600 * 4096
    // = 2457600 bytes. The cast makes the product 64 bits wide.
    return static_cast<uint64_t>(stats.f_frsize) * (stats.f_blocks - stats.f_bfree);
}

bool AQVDisk::isSourceDisk() const
{
    const auto identity = probeBlockIdentity(devicePath());
    // A source must have a label and be mounted at this moment.
    return identity && !identity->label.empty() && isMounted();
}

std::optional<std::string> AQVDisk::wholeDiskOfDevice(const std::string& deviceNumber) const
{
    const auto name = devices_.nameOfDevice(deviceNumber);
    if (!name)
        return std::nullopt;
    return devices_.wholeDisk(*name);
}

// Compares whole disks, not partitions: when / is on one partition, every other partition of that
// disk is protected too.
bool AQVDisk::isProtected() const
{
    std::vector<std::string> guarded;
    if (const auto table = helper::MountTable::read(devices_.sources().mountInfoPath)) {
        if (const helper::MountTableEntry* root = table->findByMountPoint(kRootMountPoint)) {
            if (auto disk = wholeDiskOfDevice(root->device))
                guarded.push_back(*disk);
        }
    } else {
        // Without the mount table nothing can be shown to be safe.
        return true;
    }
    // The service's own program may be on another disk than /, and that disk is guarded as well.
    struct stat own {};
    if (stat(devices_.sources().serviceExecutable.c_str(), &own) == 0) {
        if (auto disk = wholeDiskOfDevice(deviceNumberOf(own.st_dev)))
            guarded.push_back(*disk);
    }
    const std::string disk = wholeDisk();
    return std::find(guarded.begin(), guarded.end(), disk) != guarded.end();
}

bool AQVDisk::mountAt(const std::string& folder, unsigned long flags) const
{
    const std::string type = volumeKind();
    // The type comes from the probe, and a volume without a recognised one is not mounted at all.
    if (type.empty())
        return false;
    if (::mount(devicePath().c_str(), folder.c_str(), type.c_str(), flags, nullptr) != 0) {
        std::fprintf(stderr, "mount of %s failed: %s\n", devicePath().c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

bool AQVDisk::mount(const std::string& mountBase) const
{
    // A mounted volume stays where it is, with the options it already has, and counts as success.
    if (isMounted())
        return true;
    const std::string uuid = volumeUUID();
    if (!isSafeFolderName(uuid))
        return false;
    ::mkdir(mountBase.c_str(), kMountFolderMode);
    const std::string folder = mountBase + "/" + uuid;
    // The folder is named after the UUID and may be left from an earlier mount, so an existing one
    // is accepted.
    if (::mkdir(folder.c_str(), kMountFolderMode) != 0 && errno != EEXIST)
        return false;
    // The mount is writable, but set-user-ID bits and device nodes on the volume have no effect.
    return mountAt(folder, MS_NOSUID | MS_NODEV);
}

bool AQVDisk::mountPrivately(const std::string& mountBase) const
{
    ::mkdir(mountBase.c_str(), kMountFolderMode);
    std::string folder = mountBase + kPrivateMountTemplate;
    // mkdtemp creates a new folder and writes its name into this string, which is why the buffer
    // must be writable and why no two private mounts share a folder.
    if (!::mkdtemp(folder.data()))
        return false;
    // Read-only, so that the copy cannot change its source; programs on it cannot be started
    // either. If the mount fails, the new folder is removed again.
    if (mountAt(folder, MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC))
        return true;
    ::rmdir(folder.c_str());
    return false;
}

bool AQVDisk::unmount() const
{
    const auto point = mountPoint();
    // With no mount point there is nothing to undo, and that counts as success.
    if (!point)
        return true;
    // The flag keeps the call from following a symbolic link at the end of the path.
    if (::umount2(point->c_str(), UMOUNT_NOFOLLOW) != 0) {
        std::fprintf(stderr, "unmount of %s failed: %s\n", point->c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace qvclone::service
