// The clone service program end to end, as root, on loop devices of the
// test's own: a user's client, authorised by a (fake) polkit authority on a
// system-like bus, asks the real mirrorhost for a full clone of one ext4
// volume onto another; the real copy helper erases the target, mirrors the
// source (privately mounted, as it was not mounted), the target's fstab is
// made to name the target and the target is renamed. The test runs in a
// mount namespace of its own, so none of its mounts is seen outside, and it
// never touches a device it did not make. Skipped, with the reason, where
// any of that is unavailable.

#include "clone/service/BlockProbe.h"
#include "clone/service/tests/FixtureMachine.h"
#include "clone/service/tests/FakePolkitAuthority.h"
#include "clone/service/tests/LoopVolumePair.h"
#include "clone/service/tests/ServiceOnBus.h"
#include "clone/service/tests/SystemLikeBus.h"

#include "clone/engine/tests/support/FixtureTree.h"
#include "clone/engine/tests/support/TreeOracle.h"
#include "clone/helper/MountTable.h"
#include "interfaces/CloneServiceContract.h"

#include <gtest/gtest.h>


#include <sys/mount.h>
#include <unistd.h>

#include <fstream>

using namespace qvclone::service;
using namespace qvclone::service::test;
using qvclone::test::FixtureTree;
using qvclone::test::writeFile;

namespace {

constexpr int kCloneLimitMs = 180000;
const QString kTaskName = QStringLiteral("System copy");

class CloneServiceOnLoopDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string skip = volumes_.prepare();
        if (!skip.empty())
            GTEST_SKIP() << skip;
    }

    std::string sourceDir() const { return volumes_.sourceDir(); }
    std::string targetDir() const { return volumes_.targetDir(); }
    static bool isMounted(const std::string& device) { return LoopVolumePair::isMounted(device); }
    QString sourceUuid() const { return QString::fromStdString(volumes_.sourceUuid()); }
    QString targetUuid() const { return QString::fromStdString(volumes_.targetUuid()); }

    FixtureTree fixture_;
    LoopVolumePair volumes_{fixture_};
};

} // namespace

TEST_F(CloneServiceOnLoopDevices, AnAuthorisedUserClonesOneVolumeOntoAnotherThroughTheService)
{
    SystemLikeBus bus(fixture_.root());
    ASSERT_TRUE(bus.isRunning());
    FakePolkitAuthority polkit(bus.address());
    ASSERT_TRUE(polkit.isRegistered());
    polkit.allow(kCloneActionClone);
    polkit.allow(kCloneActionErase);
    MirrorhostProgram program(bus.address(), QStringLiteral(MIRRORHOST_PATH), QStringLiteral(CLONE_HELPER_PATH));
    QDBusConnection client = bus.connect(QStringLiteral("clone-loop-client"));
    ASSERT_TRUE(MirrorhostProgram::waitForName(client));
    CloneSignalRecorder recorder(client);

    QDBusMessage start = QDBusMessage::createMethodCall(kCloneServiceName, kCloneServicePath,
        kCloneServiceInterface, QStringLiteral("startCloneWithOptions"));
    start << QVariantMap{{kCloneOptionTaskName, kTaskName}, {kCloneOptionIncremental, false},
        {kCloneOptionSourceUuid, sourceUuid()}, {kCloneOptionTargetUuid, targetUuid()}};
    start.setAutoStartService(false);
    ASSERT_TRUE(client.send(start));

    const auto completed = recorder.waitFor(kCloneCompletedSignal, kCloneLimitMs);
    ASSERT_TRUE(completed.has_value()) << "failed: "
        << qPrintable(recorder.waitFor(kCloneFailedSignal, 0).value_or(QVariantMap()).value(kCloneKeyError).toString());
    EXPECT_TRUE(recorder.hasReceived(kCloneStartedSignal));
    EXPECT_TRUE(recorder.hasReceived(kCloneFormatCompleteSignal));
    EXPECT_TRUE(recorder.hasReceived(kCloneProgressSignal));
    EXPECT_FALSE(recorder.hasReceived(kCloneFailedSignal));

    // The erase gave the target a new file system, which the completed
    // signal and the target's fstab name; the target carries the source's name.
    const auto identity = probeBlockIdentity(volumes_.target().path());
    ASSERT_TRUE(identity.has_value());
    EXPECT_NE(identity->uuid, volumes_.targetUuid());
    EXPECT_EQ(identity->label, "Photos Clone");
    EXPECT_EQ(*completed, (QVariantMap{{kCloneKeyIncremental, false}, {kCloneKeySourceUuid, sourceUuid()},
                              {kCloneKeyTargetUuid, QString::fromStdString(identity->uuid)},
                              {kCloneKeyTaskName, kTaskName}}));
    EXPECT_EQ(FixtureMachine::readFile(targetDir() + "/etc/fstab"), "UUID=" + identity->uuid + " / ext4 defaults 0 1\n");
    EXPECT_FALSE(std::ifstream(targetDir() + "/old.txt").good());

    // The source was put back as it was: unmounted.
    EXPECT_FALSE(isMounted(volumes_.source().path()));
    ASSERT_EQ(mount(volumes_.source().path().c_str(), sourceDir().c_str(), "ext4", MS_RDONLY, nullptr), 0);
    EXPECT_EQ(qvclone::test::describeDifferences(sourceDir() + "/album", targetDir() + "/album"), "");
}

// The service's own disk (as "/"'s) is refused whatever the request says:
// here the target volume is made to hold the service's program.
TEST_F(CloneServiceOnLoopDevices, TheDiskOfTheServiceItselfIsNeverATarget)
{
    VolumeSources sources;
    sources.serviceExecutable = targetDir() + "/old.txt";
    // A helper that only notes that it was started: nothing can reach the disk.
    const std::string helperLog = fixture_.path("helper-started");
    const std::string helper = fixture_.path("noting-helper");
    writeFile(helper, "#!/bin/sh\necho started > '" + helperLog + "'\ncat > /dev/null\n", 0755);
    ServiceOnBus service(fixture_.root(), sources, QString::fromStdString(helper));
    ASSERT_TRUE(service.problem().isEmpty()) << qPrintable(service.problem());
    service.polkit().allow(kCloneActionClone);
    service.polkit().allow(kCloneActionErase);
    for (const bool incremental : {false, true}) {
        service.start({{kCloneOptionTaskName, kTaskName}, {kCloneOptionIncremental, incremental},
            {kCloneOptionSourceUuid, sourceUuid()},
            {kCloneOptionTargetUuid, targetUuid()}});
        const auto failed = service.signalsSeen().waitFor(kCloneFailedSignal, kCloneLimitMs);
        ASSERT_TRUE(failed.has_value());
        EXPECT_TRUE(failed->value(kCloneKeyError).toString().contains(QLatin1String("never written")))
            << qPrintable(failed->value(kCloneKeyError).toString());
        service.signalsSeen().received.clear();
    }
    EXPECT_FALSE(std::ifstream(helperLog).good());
    EXPECT_FALSE(isMounted(volumes_.source().path()));
    EXPECT_EQ(FixtureMachine::readFile(targetDir() + "/old.txt"), "left over");
}
