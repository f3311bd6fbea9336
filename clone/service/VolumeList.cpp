/*
 * Builds the list of usable volumes by probing the block devices, and looks single volumes up in
 * it. Both lookups scan the result of volumes(), so they apply the same filters and pay for a full
 * probe of the devices.
 */
#include "clone/service/VolumeList.h"

#include "clone/service/BlockProbe.h"

#include <algorithm>
#include <cctype>

namespace qvclone::service {

namespace {

// Partition types that hold firmware or boot code rather than a volume.
constexpr std::string_view kSkippedPartitionTypes[] = {
    "c12a7328-f81f-11d2-ba4b-00a0c93ec93b", // EFI system partition
    "21686148-6449-6e6f-744e-656564454649", // BIOS boot partition
    "0xef",                                 // EFI system partition (MBR)
};

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal reads b for as long as a lasts. The unsigned
    // char parameters keep bytes above 0x7F from reaching tolower as negative values, which would
    // be undefined behaviour.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

bool isFirmwarePartition(const std::string& partitionType)
{
    return std::any_of(std::begin(kSkippedPartitionTypes), std::end(kSkippedPartitionTypes),
        [&](std::string_view type) { return equalsIgnoringCase(type, partitionType); });
}

} // namespace

VolumeList::VolumeList(BlockDevices devices)
    : devices_(std::move(devices))
{
}

std::vector<AQVDisk> VolumeList::volumes() const
{
    std::vector<AQVDisk> volumes;
    auto names = devices_.names();
    // Sorted so that the result and the first match do not depend on the order of enumeration. The
    // order is by text: sda10 comes before sda2.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        if (devices_.isReadOnly(name))
            continue;
        const auto identity = probeBlockIdentity(devices_.devicePath(name));
        if (!identity || identity->uuid.empty() || isFirmwarePartition(identity->partitionType))
            continue;
        volumes.emplace_back(name, devices_);
    }
    return volumes;
}

std::optional<AQVDisk> VolumeList::diskByUuid(const std::string& uuid) const
{
    // An empty text names no volume, so no device is probed for it.
    if (uuid.empty())
        return std::nullopt;
    for (auto& volume : volumes()) {
        if (equalsIgnoringCase(volume.volumeUUID(), uuid))
            return volume;
    }
    return std::nullopt;
}

std::optional<AQVDisk> VolumeList::diskByBsdName(const std::string& bsdName) const
{
    for (auto& volume : volumes()) {
        if (volume.bsdName() == bsdName)
            return volume;
    }
    return std::nullopt;
}

} // namespace qvclone::service
