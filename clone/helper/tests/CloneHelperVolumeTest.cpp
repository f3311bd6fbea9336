// FORMAT and REFORMAT for real, as root, on a loop device over a file of the
// test's own, in a private mount namespace of a child process: the helper
// erases the mounted volume with mkfs, mounts the new one in its place, and
// erases an unmounted device. Skipped with its reason where any of it is
// unavailable.

#include "clone/engine/tests/support/FixtureTree.h"
#include "clone/helper/HelperProtocol.h"
#include "clone/helper/LinuxSystemOps.h"
#include "clone/helper/tests/HelperProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvclone::helper {
namespace {

constexpr off_t kImageSize = 64 * 1024 * 1024;
// The ext superblock begins at byte 1024 and keeps the volume name 120 bytes into it, so the label
// is read at byte 1144 of the device.
constexpr off_t kExtLabelOffset = 1024 + 120;
constexpr size_t kExtLabelLength = 16;
// Travels as the child's exit status, so it must differ from 0 and kFailed.
constexpr int kSkipped = 77;
constexpr int kFailed = 1;

std::string extLabel(const std::string& device)
{
    // One byte longer than the field and zeroed, because a label of the full 16 bytes has no
    // terminator on disk.
    char label[kExtLabelLength + 1] = {};
    int fd = open(device.c_str(), O_RDONLY);
    // A failed or short read gives "", which matches none of the labels the test expects.
    if (fd < 0 || pread(fd, label, kExtLabelLength, kExtLabelOffset) != ssize_t(kExtLabelLength))
        label[0] = '\0';
    if (fd >= 0)
        close(fd);
    return label;
}

int fail(const char* why)
{
    fprintf(stderr, "volume test: %s\n", why);
    return kFailed;
}

// A loop device over the image; its descriptor, or -1.
int attachLoop(const std::string& image, std::string& device)
{
    int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    // Only finds a free number without reserving it. If another process takes it first,
    // LOOP_SET_FD fails and the caller gets -1.
    int number = control >= 0 ? ioctl(control, LOOP_CTL_GET_FREE) : -1;
    if (control >= 0)
        close(control);
    if (number < 0)
        return -1;
    device = "/dev/loop" + std::to_string(number);
    int loop = open(device.c_str(), O_RDWR | O_CLOEXEC);
    int backing = open(image.c_str(), O_RDWR | O_CLOEXEC);
    bool attached = loop >= 0 && backing >= 0 && ioctl(loop, LOOP_SET_FD, backing) == 0;
    // The kernel holds its own reference to the image once it is attached.
    if (backing >= 0)
        close(backing);
    if (!attached) {
        if (loop >= 0)
            close(loop);
        return -1;
    }
    return loop;
}

int eraseInChild(const std::string& image, const std::string& mountPoint)
{
    // Making the mounts private matters as much as the new namespace: with shared propagation,
    // mounts made here would still appear outside.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return kSkipped;
    std::string device;
    int loop = attachLoop(image, device);
    if (loop < 0)
        return kSkipped;
    LinuxSystemOps system;
    // Stays "skipped" until both mkfs and the first mount have worked, so a machine without
    // mkfs.ext4 does not count as a failure.
    int result = kSkipped;
    if (system.runTool("mkfs.ext4", { "-q", "-L", "Old", device }) == 0 && system.mount(device, mountPoint, "ext4") == 0) {
        result = 0;
        test::writeFile(mountPoint + "/old-data", "erased by the format");
        // The helper is a process of its own but inherits this mount namespace, so it sees the
        // volume mounted above.
        ProcessResult formatted = runHelper({}, encodeCommand(kVerbFormat, { "eraseVolume", "ext4", "New Label", mountPoint }));
        std::optional<MountEntry> remounted = system.mountAt(mountPoint);
        struct stat st {};
        if (formatted.lines != std::vector<std::string> { "FORMAT: FINISHED" })
            result = fail("FORMAT did not finish");
        else if (!remounted || remounted->device != device || remounted->fsType != "ext4")
            result = fail("the new volume is not mounted in the old one's place");
        else if (stat((mountPoint + "/old-data").c_str(), &st) == 0)
            result = fail("the old data survived");
        else if (extLabel(device) != "New Label")
            result = fail("the label was not set");
        // TYPE and REFORMAT go to the same process, since the type is remembered only there. The
        // checks on result below keep the first failure found.
        ProcessResult reformatted = runHelper({}, encodeCommand(kVerbType, { "ext4" }) + encodeCommand(kVerbReformat, { device, "Second" }));
        if (result == 0 && reformatted.lines != std::vector<std::string> { "REFORMAT: FINISHED" })
            result = fail("REFORMAT did not finish");
        else if (result == 0 && (!system.mountsOf(device).empty() || extLabel(device) != "Second"))
            result = fail("REFORMAT left the device mounted or without its label");
    }
    // Whatever is still mounted after a failure comes off before the loop device is detached.
    for (const MountEntry& m : system.mountsOf(device))
        system.unmount(m.mountPoint);
    ioctl(loop, LOOP_CLR_FD);
    close(loop);
    return result;
}

TEST(CloneHelperVolumes, FormatAndReformatALoopDevice)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root (loop devices, mkfs, mounts)";
    test::FixtureTree fixture;
    std::string image = fixture.path("volume.img");
    std::string mountPoint = fixture.path("mounted here");
    test::makeDir(mountPoint);
    int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Sets the 64 MiB size without writing any data.
    ASSERT_TRUE(fd >= 0 && ftruncate(fd, kImageSize) == 0);
    close(fd);
    // The namespace change stays in the child, so the test program keeps its own mounts.
    pid_t child = fork();
    // _exit keeps the child from carrying on with the test program or running its exit handlers.
    if (child == 0)
        _exit(eraseInChild(image, mountPoint));
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal has no exit status and counts as failed, not skipped.
    int result = WIFEXITED(status) ? WEXITSTATUS(status) : kFailed;
    if (result == kSkipped)
        GTEST_SKIP() << "no private mount namespace, free loop device or mkfs.ext4 here";
    EXPECT_EQ(result, 0);
}

} // namespace
} // namespace qvclone::helper
