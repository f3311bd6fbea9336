/*
 * Tests how volume changes are found and announced: first compare() on hand-made lists, then a
 * running monitor on the system's own mounts. The live tests give the monitor callbacks that store
 * mount points in Announcements, where the test waits until the expected one turns up or the
 * deadline passes. The mount test forks a child that mounts inside its own namespace and reports
 * through its exit code, which the parent turns into a pass, a failure or a skip.
 */
#include "VolumeFixtures.h"

#include "platform/volumes/VolumeMonitor.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::Volume;
using platform::VolumeMonitor;
using platform::testing::mountedAt;
using namespace std::chrono_literals;

namespace {

constexpr auto kDeadline = 5s;

TEST(VolumeMonitor, ComparesReadingsByMount)
{
    const Volume root = mountedAt(1, "/", "/dev/sda1");
    const Volume usb = mountedAt(2, "/media/ann/usb", "/dev/sdb1");
    const Volume usbAgain = mountedAt(2, "/media/ann/usb", "/dev/sdc1"); // id reused by another disk
    const Volume share = mountedAt(3, "/mnt/share", "//host/share");

    auto changes = VolumeMonitor::compare({root, usb}, {root, usb, share});
    EXPECT_EQ(changes.appeared, QList<Volume>{share});
    EXPECT_TRUE(changes.disappeared.isEmpty());

    changes = VolumeMonitor::compare({root, usb, share}, {root, share});
    EXPECT_EQ(changes.disappeared, QList<Volume>{usb});
    EXPECT_TRUE(changes.appeared.isEmpty());

    // Mount id 2 stays while its device goes from sdb1 to sdc1, so the same id must come out both
    // as gone and as new.
    changes = VolumeMonitor::compare({root, usb}, {root, usbAgain});
    EXPECT_EQ(changes.disappeared, QList<Volume>{usb});
    EXPECT_EQ(changes.appeared, QList<Volume>{usbAgain});
}

// Mount points announced so far, waited for with a deadline.
class Announcements {
public:
    void add(const QString& mountPoint)
    {
        std::lock_guard lock(m_mutex);
        m_mountPoints << mountPoint;
        m_changed.notify_all();
    }

    bool waitFor(const QString& mountPoint)
    {
        std::unique_lock lock(m_mutex);
        // The condition is tested before sleeping and entries are never removed, so an
        // announcement that came before this call counts too.
        return m_changed.wait_for(lock, kDeadline, [&] { return m_mountPoints.contains(mountPoint); });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QStringList m_mountPoints;
};

TEST(VolumeMonitor, AnnouncesTheVolumesMountedAtStart)
{
    Announcements appeared;
    VolumeMonitor monitor([&](const Volume& v) { appeared.add(v.mountPoint); }, {});
    ASSERT_FALSE(monitor.start());
    EXPECT_TRUE(appeared.waitFor("/"));
    const auto volumes = monitor.volumes();
    EXPECT_TRUE(std::any_of(volumes.cbegin(), volumes.cend(), [](const Volume& v) { return v.mountPoint == "/"; }));
}

// Exit codes of the child that mounts in a mount namespace of its own.
enum ChildResult { kPassed = 0, kNotAnnounced = 1, kUnmountNotAnnounced = 2, kNoNamespace = 77 };

// Mounts a tmpfs on `folder` and unmounts it again, while a monitor watches.
// Runs in a private mount namespace, so nothing outside this process sees it.
int mountAndUnmountWhileWatched(const QByteArray& folder)
{
    // Declared before the monitor so that they are destroyed after it: its callbacks hold
    // references to them.
    Announcements appeared, disappeared;
    VolumeMonitor monitor([&](const Volume& v) { appeared.add(v.mountPoint); },
                          [&](const Volume& v) { disappeared.add(v.mountPoint); });
    if (monitor.start())
        return kNotAnnounced;
    if (!appeared.waitFor("/"))
        return kNotAnnounced;
    // A refused mount is reported like a missing namespace, so the parent skips the test instead
    // of failing it.
    if (::mount("qv-test", folder.constData(), "tmpfs", 0, "size=64k") != 0)
        return kNoNamespace;
    if (!appeared.waitFor(QFile::decodeName(folder)))
        return kNotAnnounced;
    if (::umount(folder.constData()) != 0 || !disappeared.waitFor(QFile::decodeName(folder)))
        return kUnmountNotAnnounced;
    return kPassed;
}

TEST(VolumeMonitor, AnnouncesAMountAndItsUnmount)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit ends the child without running the destructors and exit handlers it inherited, so the
    // temporary folder is left for the parent to remove.
    if (child == 0) {
        // Without the private remount, a shared root would pass the child's mounts on to the
        // parent's namespace.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(kNoNamespace);
        ::_exit(mountAndUnmountWhileWatched(folder));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoNamespace)
        GTEST_SKIP() << "no private mount namespace for this user";
    EXPECT_EQ(WEXITSTATUS(status), kPassed);
}

} // namespace
