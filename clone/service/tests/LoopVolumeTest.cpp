// The volume layer for real, as root, on a loop device of the test's own in
// a private mount namespace of a child process: identity from the super
// block, private read-only mount, mount by UUID, unmount and relabel. Only
// the test's own loop device is touched. Skipped with its reason where any
// of it is unavailable.

#include "clone/engine/tests/support/FixtureTree.h"
#include "clone/helper/LinuxSystemOps.h"
#include "clone/service/AQVDisk.h"
#include "clone/helper/MountTable.h"
#include "clone/service/VolumeList.h"
#include "clone/service/VolumeRenamer.h"
#include "clone/service/tests/LoopDevice.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

using namespace qvclone::service;
using qvclone::service::test::LoopDevice;

namespace {

// 32 × 1024 × 1024 = 33554432 bytes. ftruncate only sets the length, so where the file system
// supports holes the image takes space only as mkfs and the mount write to it.
constexpr off_t kImageBytes = 32 * 1024 * 1024;
// The child's exit status is all that comes back to the parent, so this value has to differ from
// both 0 and kFailed.
constexpr int kSkipped = 77;
constexpr int kFailed = 1;
constexpr const char* kUuid = "0b1f2e3d-4c5b-4a69-8778-96a5b4c3d2e1";

int runTool(const std::string& program, const std::vector<std::string>& arguments)
{
    return qvclone::helper::LinuxSystemOps().runTool(program, arguments);
}

int fail(const char* why)
{
    std::fprintf(stderr, "loop volume test: %s\n", why);
    return kFailed;
}

// A failing statvfs counts as not read-only, so a mount point that has vanished fails the check
// instead of passing it.
bool isReadOnlyMount(const std::string& path)
{
    struct statvfs stats {};
    return statvfs(path.c_str(), &stats) == 0 && (stats.f_flag & ST_RDONLY);
}

// Runs in the forked child, where a gtest failure would not reach the parent's results, so each
// outcome is returned as an exit code. Each step needs the state left by the one before: made,
// mounted read-only, unmounted, mounted again, unmounted, relabelled.
int exerciseInChild(const std::string& image, const std::string& base)
{
    // A new namespace starts as a copy whose mounts may still be shared with the old one. Without
    // the recursive MS_PRIVATE the mounts below could show up outside.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return kSkipped;
    // A local of this function, so it is destroyed on return, before the caller's _exit, which
    // runs no destructors.
    LoopDevice loop(image);
    if (!loop.attached() || runTool("mkfs.ext4", {"-q", "-U", kUuid, "-L", "Photos", "/dev/" + loop.name()}) != 0)
        return kSkipped;
    const BlockDevices devices{VolumeSources()};
    const AQVDisk disk(loop.name(), devices);
    // The same disk object is asked before and after each change, so its answers have to follow
    // the current state and not that of its construction.
    if (disk.volumeUUID() != kUuid || disk.name() != "Photos" || disk.volumeKind() != "ext4" || disk.isMounted())
        return fail("the new volume is not seen as it was made");
    if (disk.isProtected())
        return fail("the test's loop device counts as the system disk");
    const auto listed = VolumeList(devices).diskByUuid(kUuid);
    if (!listed || listed->bsdName() != loop.name())
        return fail("the volume list does not find the volume by UUID");

    if (!disk.mountPrivately(base) || !disk.mountPoint() || !isReadOnlyMount(*disk.mountPoint()))
        return fail("the private mount is missing or writable");
    if (!disk.unmount() || disk.isMounted())
        return fail("the private mount did not come off");
    // value_or("") lets an unmounted disk fail the comparison instead of throwing.
    if (!disk.mount(base) || disk.mountPoint().value_or("") != base + "/" + kUuid || !disk.isSourceDisk())
        return fail("the volume is not mounted at its UUID");
    if (!disk.unmount())
        return fail("the volume did not come off");

    // Here the real tool runs. The name is read before the rename to build "Photos Clone", then
    // read again to see that the label on the volume changed.
    const VolumeRenamer renamer(runTool);
    if (!renamer.rename(disk.devicePath(), disk.volumeKind(), VolumeRenamer::cloneLabel(disk.name()))
        || disk.name() != "Photos Clone")
        return fail("the relabel did not take");
    return 0;
}

} // namespace

TEST(LoopVolume, MountsUnmountsAndRelabelsARealVolume)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root (loop devices, mkfs, mounts)";
    if (access("/dev/loop-control", F_OK) != 0)
        GTEST_SKIP() << "no /dev/loop-control here";
    qvclone::test::FixtureTree fixture;
    const std::string image = fixture.path("volume.img");
    const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_TRUE(fd >= 0 && ftruncate(fd, kImageBytes) == 0);
    close(fd);
    // unshare changes only the process that calls it, so the fork keeps the test runner in its own
    // mount namespace.
    const pid_t child = fork();
    // _exit leaves the copied fixture's destructor and the exit handlers to the parent. The text
    // from fail() still appears, as stderr is not buffered.
    if (child == 0)
        _exit(exerciseInChild(image, fixture.path("mounts")));
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit code and counts as a failure, not as a skip.
    const int result = WIFEXITED(status) ? WEXITSTATUS(status) : kFailed;
    if (result == kSkipped)
        GTEST_SKIP() << "no private mount namespace, free loop device or mkfs.ext4 here";
    EXPECT_EQ(result, 0);
}

TEST(LoopVolume, TheDiskHoldingTheRunningSystemIsProtected)
{
    const auto table = qvclone::helper::MountTable::read("/proc/self/mountinfo");
    ASSERT_TRUE(table.has_value());
    const qvclone::helper::MountTableEntry* root = table->findByMountPoint("/");
    ASSERT_NE(root, nullptr);
    const BlockDevices devices{VolumeSources()};
    // A root on overlay or tmpfs, as in many containers, has a device number that belongs to no
    // block device, hence the skip below.
    const auto name = devices.nameOfDevice(root->device);
    if (!name)
        GTEST_SKIP() << "\"/\" is not on a block device here (" << root->fsType << ")";
    // With "/" on a partition such as sda2, both sda2 and the whole disk sda have to be protected.
    EXPECT_TRUE(AQVDisk(*name, devices).isProtected());
    EXPECT_TRUE(AQVDisk(devices.wholeDisk(*name), devices).isProtected());
}
