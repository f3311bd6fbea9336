/*
 * Carries out the commands that erase or snapshot a whole volume, with all system work going
 * through the SystemOps it is given. FORMAT and REFORMAT share one erase path: check the type,
 * label and device, take every mount off the device, then run mkfs. Only FORMAT finds its device
 * through a mount point and mounts the result again. The reason for a failure travels in a string
 * that is filled before each stage and ends up in the FAILED line, so every command closes with
 * exactly one finishing marker.
 */
#include "clone/helper/VolumeSteps.h"

#include "clone/helper/HelperProtocol.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

namespace qvclone::helper {

namespace {

// The type becomes part of a program name ("mkfs." + type), so a string missing from this list,
// such as "ext4;reboot", never gets as far as runTool.
constexpr std::array<std::string_view, 5> kSupportedTypes = { "ext2", "ext3", "ext4", "xfs", "btrfs" };
// These tools refuse to overwrite an existing file system unless forced.
constexpr std::array<std::string_view, 2> kTypesNeedingForce = { "xfs", "btrfs" };
constexpr const char* kDefaultLabel = "Untitled";
constexpr const char* kEraseVerbArgument = "eraseVolume";
constexpr const char* kSnapshotFolder = ".clone-snapshots";
// The format in snapshotDate gives 17 characters for a four-digit year, plus the terminator.
constexpr size_t kDateLength = 32;

// A value a tool would take for an option, or that names nothing.
bool looksLikeOption(const std::string& value)
{
    return value.empty() || value[0] == '-';
}

std::string snapshotDate()
{
    // UTC with fixed-width fields from year down to second, so snapshot names sort by time
    // whatever the local time zone.
    char text[kDateLength];
    time_t now = time(nullptr);
    struct tm utc {};
    gmtime_r(&now, &utc);
    strftime(text, sizeof text, "%Y-%m-%d-%H%M%S", &utc);
    return text;
}

std::string withStatus(std::string_view marker, int status)
{
    return std::string(marker) + " " + std::to_string(status);
}

} // namespace

VolumeSteps::VolumeSteps(SystemOps& system, LineWriter writeLine)
    : system_(system)
    , writeLine_(std::move(writeLine))
{
}

bool VolumeSteps::isSupportedType(const std::string& fsType)
{
    return std::find(kSupportedTypes.begin(), kSupportedTypes.end(), fsType) != kSupportedTypes.end();
}

bool VolumeSteps::unmountAll(const std::string& device, std::string& why)
{
    std::vector<MountEntry> mounts = system_.mountsOf(device);
    // All mounts are checked before the first unmount, so a device that also holds "/" keeps every
    // one of its mounts.
    if (std::any_of(mounts.begin(), mounts.end(), [](const MountEntry& m) { return m.mountPoint == "/"; })) {
        why = "the device holds the running system";
        return false;
    }
    // The most recent mount first: one mounted on top of another comes off first.
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
        // Mounts already taken off stay off when a later one fails.
        if (system_.unmount(it->mountPoint) != 0) {
            why = "cannot unmount " + it->mountPoint;
            return false;
        }
    }
    return true;
}

int VolumeSteps::erase(const std::string& device, const std::string& fsType, const std::string& label, std::string& why)
{
    if (!isSupportedType(fsType)) {
        why = "unsupported file system type";
        return -1;
    }
    // These checks come before unmountAll, so a refused request leaves the volume mounted and
    // untouched.
    if (looksLikeOption(label) || looksLikeOption(device) || !system_.isBlockDevice(device)) {
        why = "not a usable label or block device";
        return -1;
    }
    if (!unmountAll(device, why))
        return -1;
    std::vector<std::string> arguments;
    if (std::find(kTypesNeedingForce.begin(), kTypesNeedingForce.end(), fsType) != kTypesNeedingForce.end())
        arguments.push_back("-f");
    // For xfs with label "Data" the vector is -f, -L, Data, device. The label is one element, so
    // blanks in it need no quoting.
    arguments.insert(arguments.end(), { "-L", label, device });
    int status = system_.runTool("mkfs." + fsType, arguments);
    if (status != 0)
        why = "mkfs." + fsType + " ended with status " + std::to_string(status);
    return status == 0 ? 0 : -1;
}

void VolumeSteps::format(const std::vector<std::string>& arguments)
{
    std::string why = "expected eraseVolume, a type, a label and a mount point";
    if (arguments.size() == 4 && arguments[0] == kEraseVerbArgument) {
        const std::string& fsType = arguments[1];
        const std::string& mountPoint = arguments[3];
        // The device comes from the mount table, not from the caller; a path that is not absolute
        // is not looked up.
        std::optional<MountEntry> mounted = mountPoint.empty() || mountPoint[0] != '/' ? std::nullopt
                                                                                      : system_.mountAt(mountPoint);
        // Preset for the case where the next condition stops before erase, which otherwise sets
        // its own reason.
        why = mountPoint == "/" ? "the running system is never erased" : "nothing is mounted there";
        if (mounted && mountPoint != "/" && erase(mounted->device, fsType, arguments[2], why) == 0) {
            if (system_.mount(mounted->device, mountPoint, fsType) == 0) {
                writeLine_(kMarkerFormatFinished);
                return;
            }
            why = "the new file system could not be mounted";
        }
    }
    writeLine_(std::string(kMarkerFormatFailed) + " " + why);
}

void VolumeSteps::reformat(const std::vector<std::string>& arguments, const std::string& targetType)
{
    std::string why = "expected a device and an optional label";
    if (!arguments.empty() && arguments.size() <= 2) {
        std::string label = arguments.size() == 2 ? arguments[1] : kDefaultLabel;
        if (erase(arguments[0], targetType, label, why) == 0) {
            writeLine_(kMarkerReformatFinished);
            return;
        }
    }
    writeLine_(std::string(kMarkerReformatFailed) + " " + why);
}

void VolumeSteps::createSnapshot(const std::vector<std::string>& arguments)
{
    std::string source = arguments.size() >= 2 ? arguments[1] : "/";
    if (source.empty() || source[0] != '/' || !system_.isBtrfsSubvolume(source)) {
        // The service then copies without a snapshot.
        writeLine_(withStatus(kMarkerCreateSnapshotFinished, 1));
        return;
    }
    // For "/" the prefix is empty, which gives "/.clone-snapshots" and not a double slash.
    std::string folder = (source == "/" ? std::string() : source) + "/" + kSnapshotFolder;
    std::string date = snapshotDate();
    // Without the folder btrfs is not run, and -1 is reported as status 1 like any other failure.
    int status = system_.makeDirectory(folder)
        ? system_.runTool("btrfs", { "subvolume", "snapshot", "-r", source, folder + "/" + date })
        : -1;
    if (status == 0)
        writeLine_(std::string(kMarkerSnapshotCreated) + " " + date);
    writeLine_(withStatus(kMarkerCreateSnapshotFinished, status == 0 ? 0 : 1));
}

} // namespace qvclone::helper
