/*
 * Checks the rules that decide which volumes are listed, which may be cloned or receive a clone,
 * and which pairs of source and target go together. The rules are static calls over plain facts,
 * so no device or mount is needed. volume() supplies an ordinary volume, and the tests alter the
 * facts that matter before they compare the answer with a table or a direct expectation. A failing
 * table row of the first two tests and of the target check prints its description.
 */
#include "clone/app/VolumeRules.h"

#include <gtest/gtest.h>

using qvclone::app::VolumeFacts;
using qvclone::app::VolumeRules;

namespace {

// With its defaults this is a mounted ext4 volume that passes both the eligibility and the arrival
// checks, so a refusal in a test comes from what that test changed. The device and UUID are the
// same for each call; tests about disks must set bsdName and wholeDisk themselves.
VolumeFacts volume(const char* name, const char* kind = "ext4", const char* mountPoint = "/media/u/x")
{
    VolumeFacts facts;
    facts.bsdName = QStringLiteral("sdb1");
    facts.wholeDisk = QStringLiteral("sdb");
    facts.name = QString::fromLatin1(name);
    facts.volumeKind = QString::fromLatin1(kind);
    facts.volumeUUID = QStringLiteral("0b1f2e3d-4c5b-4a69-8778-96a5b4c3d2e1");
    facts.mountPoint = QString::fromLatin1(mountPoint);
    return facts;
}

} // namespace

TEST(VolumeRules, WhichVolumesMayBeClonedOrReceiveAClone)
{
    struct Case {
        const char* what;
        VolumeFacts facts;
        bool eligible;
    };
    VolumeFacts noUuid = volume("Photos");
    noUuid.volumeUUID.clear();
    VolumeFacts groupData = volume("Data");
    groupData.volumeGroupUUID = QStringLiteral("5a4e6c2d-1111-4a2b-9c3d-0123456789ab");
    groupData.volumeRole = QStringLiteral("Data");
    // Copied from the data volume, so the two differ in their role alone and the opposite answers
    // below are due to it.
    VolumeFacts groupSystem = groupData;
    groupSystem.volumeRole = QStringLiteral("System");
    VolumeFacts emptyGroup = volume("Empty group");
    emptyGroup.volumeGroupUUID = QString();
    // The Recovery rows belong together: unmounted it is refused, mounted it is accepted. "Photos"
    // passes while unmounted, so neither the name nor the missing mount point is enough by itself
    // to refuse a volume.
    const Case cases[] = {
        {"a named, mounted ext4 volume", volume("Photos"), true},
        {"an unmounted volume", volume("Photos", "xfs", ""), true},
        {"no name", volume(""), false},
        {"unmounted Recovery", volume("Recovery", "ext4", ""), false},
        {"mounted Recovery", volume("Recovery"), true},
        {"unmounted Preboot", volume("Preboot", "ext4", ""), false},
        {"no file system", volume("Photos", ""), false},
        {"swap", volume("Swap", "swap", ""), false},
        {"nullfs", volume("Photos", "nullfs"), false},
        {"no UUID to keep it by", noUuid, false},
        {"a volume group's system volume", groupSystem, true},
        {"a volume group's data volume", groupData, false},
        {"an empty group identifier counts as one", emptyGroup, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VolumeRules::isSourceDisk(c.facts), c.eligible) << c.what;
}

TEST(VolumeRules, VolumesThatAreNeverListed)
{
    struct Case {
        const char* what;
        VolumeFacts facts;
        bool listed;
    };
    // Name, UUID and file system stay those of an ordinary volume, so the network flag alone must
    // keep it out.
    VolumeFacts network = volume("Share");
    network.isNetwork = true;
    VolumeFacts efi = volume("EFI", "vfat");
    efi.mediaContent = QStringLiteral("C12A7328-F81F-11D2-BA4B-00A0C93EC93B");
    // A disk that holds a partition table has neither a name nor a file system here, just the
    // table's type as its content.
    VolumeFacts table = volume("", "");
    table.mediaContent = QStringLiteral("gpt");
    // Uses ext4 so that the read-only flag, not an unusual file system, is what the filter reacts
    // to.
    VolumeFacts readOnly = volume("DVD", "ext4");
    readOnly.readOnly = true;
    const Case cases[] = {
        {"an ordinary volume", volume("Photos"), true},
        {"a network volume", network, false},
        {"an EFI system partition", efi, false},
        {"a whole disk holding a partition table", table, false},
        {"read-only media", readOnly, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VolumeRules::passesArrivalFilter(c.facts), c.listed) << c.what;
}

// The bound is inclusive: against 1000 used, 999 free fails and exactly 1000 passes. Unknown free
// space passes too, as it gives no ground for a refusal.
TEST(VolumeRules, TheTargetMustHoldWhatTheSourceUses)
{
    VolumeFacts source = volume("Photos");
    source.spaceUsed = 1000;
    struct Case {
        std::optional<uint64_t> free;
        bool fits;
    };
    const Case cases[] = {{999, false}, {1000, true}, {5000, true}, {std::nullopt, true}};
    for (const Case& c : cases) {
        VolumeFacts target = volume("Spare");
        target.freeSpaceAfterFormatting = c.free;
        // The fallback affects the message alone: a failure with unknown space prints 0, though
        // the rule was given no value.
        EXPECT_EQ(VolumeRules::checkSizes(&source, &target), c.fits) << c.free.value_or(0);
    }
    // Zero free space would fail against the source's 1000, so the pass below is due to the
    // missing source.
    VolumeFacts small = volume("Spare");
    small.freeSpaceAfterFormatting = 0;
    EXPECT_TRUE(VolumeRules::checkSizes(nullptr, &small)) << "an unlisted source uses nothing";
    EXPECT_TRUE(VolumeRules::checkSizes(&source, nullptr)) << "an unlisted target passes";
}

// The source comes first and the order matters: plain onto member is incremental, member onto
// plain is not.
TEST(VolumeRules, IncrementalUnlessAGroupMemberGoesOntoAPlainVolume)
{
    VolumeFacts plain = volume("Plain");
    VolumeFacts member = volume("Member");
    member.volumeGroupUUID = QStringLiteral("5a4e6c2d-1111-4a2b-9c3d-0123456789ab");
    VolumeFacts zeroGroup = volume("Zero");
    zeroGroup.volumeGroupUUID = QStringLiteral("00000000-0000-0000-0000-000000000000");
    EXPECT_TRUE(VolumeRules::isIncremental(plain, plain));
    EXPECT_TRUE(VolumeRules::isIncremental(plain, member));
    EXPECT_TRUE(VolumeRules::isIncremental(member, member));
    EXPECT_FALSE(VolumeRules::isIncremental(member, plain));
    // A target whose group identifier is all zeros gets the same answer as one with no group.
    EXPECT_FALSE(VolumeRules::isIncremental(member, zeroGroup));
}

// Disks are compared as whole names. A prefix test would go wrong twice here: "sdbb1" begins with
// "sdb", and "nvme0n10p1" begins with "nvme0n1".
TEST(VolumeRules, VolumesShareADiskOnlyByTheirWholeDisk)
{
    VolumeFacts first = volume("A");
    first.bsdName = QStringLiteral("sdb1");
    first.wholeDisk = QStringLiteral("sdb");
    VolumeFacts other = volume("B");
    other.bsdName = QStringLiteral("sdb10");
    other.wholeDisk = QStringLiteral("sdb");
    EXPECT_TRUE(VolumeRules::onSameDisk(first, other));
    VolumeFacts prefix = volume("C");
    prefix.bsdName = QStringLiteral("sdbb1");
    prefix.wholeDisk = QStringLiteral("sdbb");
    EXPECT_FALSE(VolumeRules::onSameDisk(first, prefix));
    VolumeFacts nvme = volume("D");
    nvme.bsdName = QStringLiteral("nvme0n1p1");
    nvme.wholeDisk = QStringLiteral("nvme0n1");
    VolumeFacts nvme10 = volume("E");
    nvme10.bsdName = QStringLiteral("nvme0n10p1");
    nvme10.wholeDisk = QStringLiteral("nvme0n10");
    EXPECT_FALSE(VolumeRules::onSameDisk(nvme, nvme10));
}

// The limit counts the volumes beside the target on its disk, and applies when source and target
// differ in kind, as ext4 and xfs do here.
TEST(VolumeRules, ATargetErasedIntoAnotherKindMayShareItsDiskWithOneOtherVolumeAtMost)
{
    VolumeFacts source = volume("Photos", "ext4");
    // Takes the disk explicitly instead of cutting digits off the device name, and uses the device
    // name as the volume's name too.
    const auto on = [](const char* bsd, const char* disk, const char* kind) {
        VolumeFacts facts = volume(bsd, kind);
        facts.bsdName = QString::fromLatin1(bsd);
        facts.wholeDisk = QString::fromLatin1(disk);
        return facts;
    };
    const VolumeFacts target = on("sdb1", "sdb", "xfs");
    struct Case {
        const char* what;
        std::vector<VolumeFacts> all;
        bool passes;
    };
    // In the third row sdb2 and sdb10 stand beside sdb1, which makes two others and a refusal. The
    // fourth also lists three volumes, but sdb1 is alone on sdb.
    const Case cases[] = {
        {"alone on its disk", {target}, true},
        {"one other volume", {target, on("sdb2", "sdb", "ext4")}, true},
        {"two other volumes", {target, on("sdb2", "sdb", "ext4"), on("sdb10", "sdb", "vfat")}, false},
        // sdbb's volumes share a name prefix with sdb's, not its disk.
        {"a disk whose name starts alike", {target, on("sdbb1", "sdbb", "ext4"), on("sdbb2", "sdbb", "ext4")}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VolumeRules::checkTarget(&source, &target, c.all), c.passes) << c.what;
    const VolumeFacts sameKind = on("sdb1", "sdb", "ext4");
    // cases[2] is the refused list, so a pass here comes from the equal kind, and on the next line
    // from the missing source. Rows added to the table must go after it, or these two lines check
    // something else.
    EXPECT_TRUE(VolumeRules::checkTarget(&source, &sameKind, cases[2].all));
    EXPECT_TRUE(VolumeRules::checkTarget(nullptr, &target, cases[2].all));
}
