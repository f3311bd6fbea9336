#include "clone/service/ClonePlan.h"

#include <algorithm>
#include <array>

namespace qvclone::service {

using namespace qvclone::helper;

namespace {

constexpr const char* kEraseArgument = "eraseVolume";
constexpr const char* kErasedLabel = "Untitled";
// The file systems the copy helper can make.
constexpr std::array<std::string_view, 5> kErasableKinds = {"ext2", "ext3", "ext4", "xfs", "btrfs"};

bool isErasableKind(const std::string& kind)
{
    return std::find(kErasableKinds.begin(), kErasableKinds.end(), kind) != kErasableKinds.end();
}

std::optional<std::string> refusalOf(const ClonePlanInput& input, bool erases)
{
    if (input.targetProtected)
        return "The target volume lies on the disk of the running system or of the clone service; it is never written.";
    if (input.sourceDevice == input.targetDevice || input.sourceUuid == input.targetUuid)
        return "The source and the target are the same volume.";
    if (input.sourceMountPoint.empty())
        return "The source volume is not mounted.";
    if (input.targetMountPoint.empty() || input.targetMountPoint == "/")
        return "The target volume is not mounted where it can be written.";
    if (erases && !isErasableKind(input.sourceKind))
        return "The target cannot be erased as a " + input.sourceKind + " volume.";
    return std::nullopt;
}

} // namespace

bool ClonePlan::erases(bool incremental, const std::string& sourceKind, const std::string& targetKind)
{
    return !incremental || sourceKind != targetKind;
}

// A full clone erases the target in the source's format; an incremental one
// keeps the target's files unless its format differs from the source's.
ClonePlan ClonePlan::make(const ClonePlanInput& input)
{
    const bool erases = ClonePlan::erases(input.incremental, input.sourceKind, input.targetKind);
    ClonePlan plan;
    plan.refusal = refusalOf(input, erases);
    plan.type = {std::string(kVerbType), {input.targetKind}};
    if (erases) {
        plan.erase = HelperCommand{std::string(kVerbFormat),
            {kEraseArgument, input.sourceKind, kErasedLabel, input.targetMountPoint}};
    }
    plan.copy = {std::string(kVerbSync), {input.sourceMountPoint, input.targetMountPoint}};
    return plan;
}

} // namespace qvclone::service
