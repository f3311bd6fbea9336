/*
 * Decides which volumes are listed, which can be a source and whether a target suits it. The rules
 * read only the facts passed in and touch no device. passesArrivalFilter is applied while volumes
 * are collected, and the others judge a volume or a pair later. checkSizes and checkTarget take
 * pointers, where null means not chosen yet and does not count as a refusal.
 */
#include "clone/app/VolumeRules.h"

#include <algorithm>
#include <array>

namespace qvclone::app {

namespace {

const QString kZeroGroup = QStringLiteral("00000000-0000-0000-0000-000000000000");
const QString kDataRole = QStringLiteral("Data");
// File systems that hold no files to clone, or only the kernel's view.
constexpr std::array<const char*, 4> kUnclonableKinds = {"swap", "nullfs", "squashfs", "iso9660"};
// Volumes of the original platform's start-up machinery, kept out when unmounted.
constexpr std::array<const char*, 2> kHiddenUnmountedNames = {"Preboot", "Recovery"};
constexpr std::array<const char*, 2> kPartitionTables = {"gpt", "dos"};
// Partitions that hold firmware or boot code rather than a volume.
constexpr std::array<const char*, 3> kFirmwarePartitions = {
    "c12a7328-f81f-11d2-ba4b-00a0c93ec93b", // EFI system partition
    "21686148-6449-6e6f-744e-656564454649", // BIOS boot partition
    "0xef",                                 // EFI system partition (MBR)
};

// Ignores case, so "0xEF" matches the listed "0xef".
template <size_t N>
bool isOneOf(const QString& value, const std::array<const char*, N>& list)
{
    for (const char* item : list) {
        if (value.compare(QLatin1String(item), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// An all-zero group identifier counts as no group.
bool inGroup(const VolumeFacts& volume)
{
    return volume.volumeGroupUUID.has_value() && *volume.volumeGroupUUID != kZeroGroup;
}

} // namespace

bool VolumeRules::passesArrivalFilter(const VolumeFacts& volume)
{
    if (volume.isNetwork)
        return false;
    if (isOneOf(volume.mediaContent, kFirmwarePartitions))
        return false;
    // A partition table rules a device out only when it has no file system kind of its own.
    if (volume.volumeKind.isEmpty() && isOneOf(volume.mediaContent, kPartitionTables))
        return false;
    return !volume.readOnly;
}

bool VolumeRules::isSourceDisk(const VolumeFacts& volume)
{
    if (volume.name.isEmpty())
        return false;
    // These names are refused only while unmounted; once mounted, such a volume is judged by the
    // remaining tests.
    if (volume.mountPoint.isEmpty() && isOneOf(volume.name, kHiddenUnmountedNames))
        return false;
    if (volume.volumeKind.isEmpty() || isOneOf(volume.volumeKind, kUnclonableKinds))
        return false;
    if (volume.volumeUUID.isEmpty())
        return false;
    // The role matters only inside a volume group; without a group it is not looked at.
    if (!volume.volumeGroupUUID)
        return true;
    return volume.volumeRole != kDataRole;
}

bool VolumeRules::checkSizes(const VolumeFacts* source, const VolumeFacts* target)
{
    if (!target || !target->freeSpaceAfterFormatting)
        return true;
    const uint64_t used = source ? source->spaceUsed : 0;
    // An exact fit passes, and without a source the need is 0.
    return *target->freeSpaceAfterFormatting >= used;
}

bool VolumeRules::isIncremental(const VolumeFacts& source, const VolumeFacts& target)
{
    // False in one case only: the source is in a group and the target is not.
    return !(inGroup(source) && !inGroup(target));
}

bool VolumeRules::onSameDisk(const VolumeFacts& first, const VolumeFacts& second)
{
    // An unknown disk matches nothing, not even another unknown one.
    return !first.wholeDisk.isEmpty() && first.wholeDisk == second.wholeDisk;
}

bool VolumeRules::checkTarget(const VolumeFacts* source, const VolumeFacts* target,
    const std::vector<VolumeFacts>& allVolumes)
{
    constexpr int kMostOtherVolumes = 1;
    if (!source || !target)
        return true;
    // A target of the same kind, or any target of an apfs source, passes without a look at its
    // neighbours.
    if (source->volumeKind == target->volumeKind || source->volumeKind == QLatin1String("apfs"))
        return true;
    const auto others = std::count_if(allVolumes.begin(), allVolumes.end(), [&](const VolumeFacts& volume) {
        return onSameDisk(volume, *target) && volume.bsdName != target->bsdName;
    });
    // With ext4 to xfs on sda2, sda1 as the one neighbour passes, but sda1 and sda3 together
    // refuse it. The source counts as a neighbour too when it is on that disk.
    return others <= kMostOtherVolumes;
}

} // namespace qvclone::app
