/*
 * Checks the plan made for a clone from facts about its two volumes: either a refusal or the
 * helper commands for the target's type, an optional erase and the copy. Each test takes a pair of
 * volumes that may be cloned, changes a few fields and looks at the resulting plan. No device is
 * touched, since the plan is worked out from the input alone.
 */
#include "clone/service/ClonePlan.h"

#include <gtest/gtest.h>

using qvclone::service::ClonePlan;
using qvclone::service::ClonePlanInput;

namespace {

// A pair that is accepted as it stands, so a refusal in a test comes from that test's own change.
// The space in the target's mount point shows that a path stays one argument.
ClonePlanInput twoVolumes()
{
    ClonePlanInput input;
    input.sourceUuid = "aaaa-1";
    input.targetUuid = "bbbb-2";
    input.sourceDevice = "/dev/loop1";
    input.targetDevice = "/dev/loop2";
    input.sourceKind = "ext4";
    input.targetKind = "ext4";
    input.sourceMountPoint = "/run/mirrorhost/aaaa-1";
    input.targetMountPoint = "/media/My Spare";
    return input;
}

} // namespace

TEST(ClonePlan, AFullCloneErasesInTheSourcesFormatThenCopies)
{
    auto input = twoVolumes();
    // The kinds now differ, so the checks can tell them apart: TYPE carries the target's present
    // kind, xfs, while the erase uses the source's, ext4.
    input.targetKind = "xfs";
    const auto plan = ClonePlan::make(input);
    EXPECT_FALSE(plan.refusal.has_value());
    EXPECT_EQ(plan.type.verb, "TYPE");
    EXPECT_EQ(plan.type.arguments, std::vector<std::string>{"xfs"});
    ASSERT_TRUE(plan.erase.has_value());
    EXPECT_EQ(plan.erase->verb, "FORMAT");
    EXPECT_EQ(plan.erase->arguments,
        (std::vector<std::string>{"eraseVolume", "ext4", "Untitled", "/media/My Spare"}));
    EXPECT_EQ(plan.copy.verb, "SYNC");
    EXPECT_EQ(plan.copy.arguments, (std::vector<std::string>{"/run/mirrorhost/aaaa-1", "/media/My Spare"}));
}

TEST(ClonePlan, AnIncrementalCloneErasesOnlyWhenTheFormatsDiffer)
{
    auto input = twoVolumes();
    input.incremental = true;
    // Both volumes are ext4 here, so the files can be mirrored into the file system that is there;
    // with a btrfs target it must be made anew.
    EXPECT_FALSE(ClonePlan::make(input).erase.has_value());
    input.targetKind = "btrfs";
    EXPECT_TRUE(ClonePlan::make(input).erase.has_value());
}

TEST(ClonePlan, RefusesWhatMustNeverBeWritten)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough, as the lambdas capture nothing. Each one breaks a
        // single rule.
        void (*change)(ClonePlanInput&);
    };
    const Case cases[] = {
        {"protected target", [](ClonePlanInput& i) { i.targetProtected = true; }},
        {"same device", [](ClonePlanInput& i) { i.targetDevice = i.sourceDevice; }},
        {"same UUID", [](ClonePlanInput& i) { i.targetUuid = i.sourceUuid; }},
        {"unmounted source", [](ClonePlanInput& i) { i.sourceMountPoint.clear(); }},
        {"unmounted target", [](ClonePlanInput& i) { i.targetMountPoint.clear(); }},
        {"target at /", [](ClonePlanInput& i) { i.targetMountPoint = "/"; }},
        {"source kind the helper cannot make", [](ClonePlanInput& i) { i.sourceKind = "vfat"; }},
    };
    // The input is left as a full clone, which always erases. That is why a vfat source is refused
    // here, while the incremental pair below the loop is accepted.
    for (const auto& c : cases) {
        auto input = twoVolumes();
        c.change(input);
        EXPECT_TRUE(ClonePlan::make(input).refusal.has_value()) << c.what;
    }
    // An incremental clone between two vfat volumes erases nothing, so it may run.
    auto input = twoVolumes();
    input.incremental = true;
    input.sourceKind = input.targetKind = "vfat";
    EXPECT_FALSE(ClonePlan::make(input).refusal.has_value());
}
