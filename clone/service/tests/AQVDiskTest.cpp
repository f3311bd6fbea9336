/*
 * Checks how single disks and the volume list are read from a fixture tree that stands in for the
 * kernel's device folders and mount table. The fixture lays out the devices and mounts before each
 * test; tests that need a real file system then put an ext4 image behind a device, and skip where
 * mkfs is missing. Several tests alter or remove a fixture file afterwards and ask again, which
 * shows that the answers follow the present state. The rest cover what may be a source, what is
 * protected and what the list leaves out.
 */
#include "clone/service/AQVDisk.h"
#include "clone/service/VolumeList.h"

#include "clone/engine/tests/support/FixtureTree.h"
#include "clone/service/tests/FixtureMachine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

using qvclone::service::AQVDisk;
using qvclone::service::BlockDevices;
using qvclone::service::VolumeList;
using qvclone::service::VolumeSources;
using qvclone::test::FixtureTree;
using qvclone::test::writeFile;
using qvclone::service::test::FixtureMachine;

namespace {

constexpr const char* kSourceUuid = "5a4e6c2d-1111-4a2b-9c3d-0123456789ab";
constexpr const char* kSourceLabel = "Photos";
constexpr const char* kTargetUuid = "77aa0000-2222-4a2b-9c3d-0123456789ab";
constexpr const char* kMkfsExt4 = FixtureMachine::kMkfsExt4;

// A small machine: the disk vda with the root partition vda1, and loop0, a
// whole-disk volume mounted at /mnt/photos whose "device" is an ext4 image.
class VolumeMachine : public ::testing::Test {
protected:
    // Sizes are given in 512-byte sectors, as sysfs gives them. No images are made here, so until
    // a test calls makeImage no device holds a file system.
    void SetUp() override
    {
        machine_.addDevice("vda", "253:0", "2097152", false);
        machine_.addDevice("vda/vda1", "253:1", "2095104", true);
        machine_.addDevice("loop0", "7:0", "8192", false, true);
        machine_.addDevice("loop1", "7:1", "8192", false);
        // The third field ties a mount to its device: 253:1 is vda1 at / and 7:0 is loop0 at
        // /mnt/photos. vda and loop1 appear in no line and so are not mounted.
        machine_.setMountInfo("22 1 253:1 / / rw - ext4 /dev/vda1 rw\n"
                              "41 22 7:0 / /mnt/photos rw - ext4 /dev/loop0 rw\n");
        sources_ = machine_.sources();
    }

    bool makeImage(const char* device, const char* label, const char* uuid)
    {
        return machine_.makeImage(device, label, uuid);
    }
    bool makeSourceImage() { return makeImage("loop0", kSourceLabel, kSourceUuid); }

    // Makes a new disk object on each call, so a check made after a fixture change does not lean
    // on one built before it.
    AQVDisk disk(const char* name) const { return AQVDisk(name, BlockDevices(sources_)); }

    FixtureTree fixture_;
    // Takes its folder from fixture_, which must therefore stay declared above it: members are
    // initialised in the order of declaration.
    FixtureMachine machine_{fixture_.root()};
    VolumeSources sources_;
};

} // namespace

TEST_F(VolumeMachine, AnswersSizesWholenessAndMountPointFromTheKernelsView)
{
    // 8192 sectors of 512 bytes make 4194304 bytes.
    EXPECT_EQ(disk("loop0").mediaSize(), 8192u * 512u);
    EXPECT_TRUE(disk("loop0").mediaWhole());
    EXPECT_TRUE(disk("loop0").isReadOnly());
    EXPECT_FALSE(disk("vda1").mediaWhole());
    EXPECT_EQ(disk("vda1").wholeDisk(), "vda");
    EXPECT_EQ(disk("vda").wholeDisk(), "vda");
    EXPECT_EQ(disk("loop0").mountPoint().value_or(""), "/mnt/photos");
    EXPECT_FALSE(disk("vda").isMounted());
    // A name with no device behind it is no error: it has no mount point and a size of 0.
    EXPECT_FALSE(disk("sdz").mountPoint().has_value());
    EXPECT_EQ(disk("sdz").mediaSize(), 0u);
}

TEST_F(VolumeMachine, NamesARealFileSystemByItsSuperBlock)
{
    if (access(kMkfsExt4, X_OK) != 0)
        GTEST_SKIP() << kMkfsExt4 << " is missing";
    ASSERT_TRUE(makeSourceImage());
    const AQVDisk source = disk("loop0");
    EXPECT_EQ(source.volumeUUID(), kSourceUuid);
    EXPECT_EQ(source.name(), kSourceLabel);
    EXPECT_EQ(source.volumeKind(), "ext4");
    EXPECT_TRUE(source.isSourceDisk());
    // vda's "device" does not exist: no file system, so no source.
    EXPECT_EQ(disk("vda").volumeUUID(), "");
    EXPECT_FALSE(disk("vda").isSourceDisk());
}

TEST_F(VolumeMachine, AnUnmountedVolumeIsNoSource)
{
    if (access(kMkfsExt4, X_OK) != 0)
        GTEST_SKIP() << kMkfsExt4 << " is missing";
    ASSERT_TRUE(makeSourceImage());
    // Only the mount line of loop0 goes; its image stays, so it is the missing mount alone that
    // rules it out as a source.
    writeFile(fixture_.path("mountinfo"), "22 1 253:1 / / rw - ext4 /dev/vda1 rw\n");
    EXPECT_FALSE(disk("loop0").isSourceDisk());
}

TEST_F(VolumeMachine, TheDiskHoldingRootIsProtectedWholeAndPartitioned)
{
    // vda1 is mounted at /, and vda is protected because it is the whole disk of that partition,
    // though it is not mounted itself.
    EXPECT_TRUE(disk("vda1").isProtected());
    EXPECT_TRUE(disk("vda").isProtected());
    EXPECT_FALSE(disk("loop0").isProtected());
}

TEST_F(VolumeMachine, WithoutTheMountTableEveryVolumeIsProtected)
{
    // Without the table nobody can tell which disk holds /, so the answer falls to the cautious
    // side: loop0, free while the table could be read, now counts as protected.
    std::filesystem::remove(fixture_.path("mountinfo"));
    EXPECT_TRUE(disk("loop0").isProtected());
}

TEST_F(VolumeMachine, ANameCannotLeaveTheDeviceFolders)
{
    // The path would lead back to an existing device if it were followed; it gets the size 0 of an
    // unknown one instead.
    EXPECT_EQ(disk("../class/vda").mediaSize(), 0u);
    EXPECT_FALSE(disk("..").isProtected());
}

TEST_F(VolumeMachine, TheVolumeListHoldsWritableFileSystemsAsTheyAreNow)
{
    if (access(kMkfsExt4, X_OK) != 0)
        GTEST_SKIP() << kMkfsExt4 << " is missing";
    ASSERT_TRUE(makeSourceImage());
    ASSERT_TRUE(makeImage("loop1", "Spare", kTargetUuid));
    const VolumeList list{BlockDevices(sources_)};
    // loop0 is read-only; vda and vda1 hold no file system here.
    const auto volumes = list.volumes();
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].bsdName(), "loop1");
    // The image was made with this UUID in lower case; the search must find it in upper case too.
    const auto found = list.diskByUuid("77AA0000-2222-4A2B-9C3D-0123456789AB");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->bsdName(), "loop1");
    // loop0 does hold this UUID but is read-only: the search leaves out the same volumes as the
    // list.
    EXPECT_FALSE(list.diskByUuid(kSourceUuid).has_value());
    // A device without a file system answers an empty UUID, so an empty search must not be taken
    // as a match.
    EXPECT_FALSE(list.diskByUuid("").has_value());
    // A volume that has gone is not found again.
    std::filesystem::remove(fixture_.path("dev/loop1"));
    EXPECT_FALSE(list.diskByUuid(kTargetUuid).has_value());
}
