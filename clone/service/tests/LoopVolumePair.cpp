/*
 * Prepares two real ext4 volumes on loop devices for clone tests, and starts the service program
 * on a test bus. prepare() goes from cheap checks to a private mount namespace, images, devices,
 * file systems and contents; each step relies on the one before. It returns why the test cannot
 * run here, or an empty string when the pair is ready. MirrorhostProgram then runs the service,
 * and waitForName tells when it can be called.
 */
#include "clone/service/tests/LoopVolumePair.h"

#include "clone/helper/MountTable.h"
#include "clone/service/tests/FixtureMachine.h"
#include "interfaces/CloneServiceContract.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QUuid>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace qvclone::service::test {

namespace {

constexpr off_t kImageBytes = 64 * 1024 * 1024;

bool makeImage(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // ftruncate sets the size without writing data, so the image takes up disk blocks only as it
    // is filled.
    const bool made = fd >= 0 && ftruncate(fd, kImageBytes) == 0;
    if (fd >= 0)
        close(fd);
    return made;
}

bool makeFileSystem(const LoopDevice& device, const std::string& uuid, const char* label)
{
    return FixtureMachine::run({FixtureMachine::kMkfsExt4, "-q", "-U", uuid, "-L", label, device.path()});
}

} // namespace

// Fresh UUIDs keep the two volumes apart from each other and from those on the machine.
LoopVolumePair::LoopVolumePair(const qvclone::test::FixtureTree& fixture)
    : fixture_(fixture)
    , sourceUuid_(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString())
    , targetUuid_(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString())
{
}

LoopVolumePair::~LoopVolumePair()
{
    // Unmounting comes before the loop devices are detached, which happens when the members are
    // destroyed after this body. If prepare() stopped early, these calls fail and are ignored.
    umount2(targetDir().c_str(), MNT_DETACH);
    umount2(sourceDir().c_str(), MNT_DETACH);
}

std::string LoopVolumePair::prepare()
{
    if (geteuid() != 0)
        return "needs root (loop devices, mkfs, mounts)";
    if (access("/dev/loop-control", F_OK) != 0)
        return "no /dev/loop-control here";
    if (!FixtureMachine::canMakeImages())
        return std::string(FixtureMachine::kMkfsExt4) + " is missing";
    // A new namespace alone may still share mount events with the machine's; making / private
    // recursively stops that. It holds for this thread and for threads and programs it starts
    // later.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "no private mount namespace here";
    if (!makeImage(fixture_.path("source.img")) || !makeImage(fixture_.path("target.img")))
        return "no room for two images";
    source_ = std::make_unique<LoopDevice>(fixture_.path("source.img"));
    target_ = std::make_unique<LoopDevice>(fixture_.path("target.img"));
    if (!source_->attached() || !target_->attached())
        return "no two free loop devices here";
    if (!makeFileSystem(*source_, sourceUuid_, "Photos") || !makeFileSystem(*target_, targetUuid_, "Spare"))
        return "mkfs.ext4 failed on the loop devices";
    // By now the machine has shown it can run the test, so trouble here is a failure and not a
    // reason to skip.
    if (!fill())
        ADD_FAILURE() << "the loop volumes could not be filled";
    return std::string();
}

bool LoopVolumePair::fill()
{
    using qvclone::test::makeDir;
    using qvclone::test::writeFile;
    makeDir(sourceDir());
    makeDir(targetDir());
    if (mount(source_->path().c_str(), sourceDir().c_str(), "ext4", 0, nullptr) != 0)
        return false;
    makeDir(sourceDir() + "/album");
    writeFile(sourceDir() + "/album/one.jpg", std::string(300000, '1'));
    writeFile(sourceDir() + "/album/two.jpg", "two");
    makeDir(sourceDir() + "/etc");
    writeFile(sourceDir() + "/etc/fstab", "UUID=" + sourceUuid_ + " / ext4 defaults 0 1\n");
    // Leaves the source unmounted and the target mounted, the state in which tests receive the
    // pair.
    if (umount(sourceDir().c_str()) != 0
        || mount(target_->path().c_str(), targetDir().c_str(), "ext4", 0, nullptr) != 0)
        return false;
    // A file the source lacks, so a test can see whether the clone removed it.
    writeFile(targetDir() + "/old.txt", "left over");
    return true;
}

bool LoopVolumePair::isMounted(const std::string& device)
{
    // An unreadable table also gives false.
    const auto table = qvclone::helper::MountTable::read("/proc/self/mountinfo");
    if (!table)
        return false;
    for (const auto& entry : table->entries()) {
        if (entry.source == device)
            return true;
    }
    return false;
}

MirrorhostProgram::MirrorhostProgram(const QString& busAddress, const QString& program, const QString& helper)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress);
    // The environment must be set before start(); it leads the program to the test's bus in place
    // of the system bus.
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.start(program, {QStringLiteral("--helper"), helper});
}

MirrorhostProgram::~MirrorhostProgram()
{
    process_.terminate();
    if (!process_.waitForFinished(kStartLimitMs))
        process_.kill();
    // Collects the program after a kill; if it has ended already, this returns at once.
    process_.waitForFinished();
}

bool MirrorhostProgram::waitForName(const QDBusConnection& connection)
{
    QDeadlineTimer deadline(kStartLimitMs);
    while (!deadline.hasExpired()) {
        // The name appears once the program has claimed it, so a true answer means it is on the
        // bus and not merely started.
        if (connection.interface()->isServiceRegistered(kCloneServiceName))
            return true;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return false;
}

} // namespace qvclone::service::test
