// The clone application's view of the machine's volumes over a fixture
// machine: super blocks where the device can be read, udev's records where
// it cannot (as for a user on most desktops).
#include "clone/app/VolumeSource.h"

#include "clone/engine/tests/support/FixtureTree.h"
#include "clone/service/tests/FixtureMachine.h"

#include <gtest/gtest.h>

using qvclone::app::SystemVolumeSource;
using qvclone::app::VolumeFacts;
using qvclone::service::test::FixtureMachine;
using qvclone::test::makeDir;
using qvclone::test::writeFile;

// Five devices go in and two volumes come out. loop0 is described by a real ext4 image and sdb1 by
// its udev record alone; the whole disk sdb and its partition sdb2 have neither, and sdb3 is
// dropped for its partition type.
TEST(SystemVolumeSource, NamesEachVolumeByItsSuperBlockOrElseByUdevsRecord)
{
    if (!FixtureMachine::canMakeImages())
        GTEST_SKIP() << FixtureMachine::kMkfsExt4 << " is missing";
    qvclone::test::FixtureTree fixture;
    FixtureMachine machine(fixture.root());
    machine.addDevice("loop0", "7:0", "8192", false);
    machine.addDevice("sdb", "8:16", "2097152", false);
    machine.addDevice("sdb/sdb1", "8:17", "1048576", true);
    machine.addDevice("sdb/sdb2", "8:18", "1048576", true);
    machine.addDevice("sdb/sdb3", "8:19", "1024", true);
    ASSERT_TRUE(machine.makeImage("loop0", "Photos", "5a4e6c2d-1111-4a2b-9c3d-0123456789ab"));
    // Empty device files hold no super block, so what is learnt about these four has to come from
    // elsewhere.
    for (const char* unreadable : {"sdb", "sdb1", "sdb2", "sdb3"})
        writeFile(machine.path(std::string("dev/") + unreadable), "");
    makeDir(machine.path("media"));
    // The mount is tied to sdb1 by its device number 8:17, and the fifth field is the mount point
    // expected at the end.
    machine.setMountInfo("22 1 253:1 / / rw - ext4 /dev/vda1 rw\n30 22 8:17 / " + machine.path("media")
        + " rw - xfs /dev/sdb1 rw\n");
    const std::string udev = machine.path("udev");
    makeDir(udev);
    // Records are named by `b` and the device number. The plain label has an underscore where the
    // encoded one keeps the space as \x20; the expected name "My Backup" therefore comes from the
    // encoded form.
    writeFile(udev + "/b8:17", "S:disk/by-uuid/77aa\nE:ID_FS_UUID=77aa0000-2222-4a2b-9c3d-0123456789ab\n"
                               "E:ID_FS_LABEL=My_Backup\nE:ID_FS_LABEL_ENC=My\\x20Backup\nE:ID_FS_TYPE=xfs\n"
                               "E:ID_PART_ENTRY_TYPE=0fc63daf-8483-4772-8e79-3d69d8477de4\n");
    // This record has a UUID and a file system type, so a missing description is not why sdb3
    // stays out.
    writeFile(udev + "/b8:19", "E:ID_FS_UUID=4A1B-2C3D\nE:ID_FS_TYPE=vfat\n"
                               "E:ID_PART_ENTRY_TYPE=c12a7328-f81f-11d2-ba4b-00a0c93ec93b\n");

    SystemVolumeSource source(machine.sources(), QString::fromStdString(udev));
    const std::vector<VolumeFacts> volumes = source.volumes();
    // An ASSERT, since the lines below index both elements.
    ASSERT_EQ(volumes.size(), 2u) << "sdb2 is known to nobody, sdb3 holds firmware";
    EXPECT_EQ(volumes[0].bsdName, QStringLiteral("loop0"));
    EXPECT_EQ(volumes[0].name, QStringLiteral("Photos"));
    EXPECT_EQ(volumes[0].volumeKind, QStringLiteral("ext4"));
    EXPECT_EQ(volumes[1].bsdName, QStringLiteral("sdb1"));
    EXPECT_EQ(volumes[1].wholeDisk, QStringLiteral("sdb"));
    EXPECT_EQ(volumes[1].name, QStringLiteral("My Backup"));
    EXPECT_EQ(volumes[1].volumeKind, QStringLiteral("xfs"));
    EXPECT_EQ(volumes[1].volumeUUID, QStringLiteral("77aa0000-2222-4a2b-9c3d-0123456789ab"));
    EXPECT_EQ(volumes[1].mountPoint, QString::fromStdString(machine.path("media")));
}
