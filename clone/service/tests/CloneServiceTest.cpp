// The clone service as its clients meet it: on a system-like bus with its
// own bus policy, each start and stop put to a (fake) polkit authority for
// the calling peer, the clone signals with their keys. The volumes are
// file-system images in a fixture machine, mounted (as the machine's mount
// table says) at folders of the test, and the real copy helper mirrors them.

#include "clone/service/tests/FixtureMachine.h"
#include "clone/service/tests/ServiceOnBus.h"

#include "clone/engine/tests/support/FixtureTree.h"
#include "clone/engine/tests/support/TreeOracle.h"
#include "interfaces/CloneServiceContract.h"

#include <gtest/gtest.h>

#include <QDBusReply>

#include <fstream>
#include <unistd.h>

using namespace qvclone::service::test;
using qvclone::test::FixtureTree;
using qvclone::test::makeDir;
using qvclone::test::writeFile;

namespace {

constexpr const char* kSourceUuid = "5a4e6c2d-1111-4a2b-9c3d-0123456789ab";
constexpr const char* kTargetUuid = "77aa0000-2222-4a2b-9c3d-0123456789ab";
constexpr const char* kSourceLabel = "Photos";
constexpr const char* kTargetLabel = "Spare";
const QString kTaskName = QStringLiteral("Weekly photos");

// Two ext4 volumes, loop0 ("Photos") and loop1 ("Spare"), mounted at
// mnt/source and mnt/target; the machine's own disk is vda.
class CloneServiceMachine : public ::testing::Test {
protected:
    // The order matters: the images and mount folders come first, then the table that ties them
    // together, then the files. A skip here keeps the test's body from running.
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "the bus policy lets only root own the service's name";
        if (!FixtureMachine::canMakeImages())
            GTEST_SKIP() << FixtureMachine::kMkfsExt4 << " is missing";
        // vda1 holds / in the mount table, which keeps the machine's root disk apart from the two
        // loop devices that the tests clone between.
        machine_.addDevice("vda", "253:0", "2097152", false);
        machine_.addDevice("vda/vda1", "253:1", "2095104", true);
        machine_.addDevice("loop0", "7:0", "8192", false);
        machine_.addDevice("loop1", "7:1", "8192", false);
        ASSERT_TRUE(machine_.makeImage("loop0", kSourceLabel, kSourceUuid));
        ASSERT_TRUE(machine_.makeImage("loop1", kTargetLabel, kTargetUuid));
        makeDir(fixture_.path("mnt"));
        makeDir(source());
        makeDir(target());
        // Only this table says that the volumes are mounted: 7:0 at source() and 7:1 at target().
        // The folders are plain ones, so the files written below and those the helper copies never
        // enter the images.
        machine_.setMountInfo("22 1 253:1 / / rw - ext4 /dev/vda1 rw\n41 22 7:0 / " + source()
            + " rw - ext4 /dev/loop0 rw\n42 22 7:1 / " + target() + " rw - ext4 /dev/loop1 rw\n");
        makeDir(source() + "/etc");
        // The fstab names the source's UUID, so a test can see whether the clone changed it to the
        // target's.
        writeFile(source() + "/etc/fstab", std::string("UUID=") + kSourceUuid + " / ext4 defaults 0 1\n");
        makeDir(source() + "/album");
        writeFile(source() + "/album/one.jpg", std::string(50000, 'a'));
        writeFile(source() + "/album/two.jpg", "two");
        // Found on the target only: it must survive a refused start and be gone after a mirror.
        writeFile(target() + "/old.txt", "left over");
    }

    // Each call gives a new service, which the caller owns, with no grants or recorded signals
    // from an earlier one. A problem is reported with ADD_FAILURE because the ASSERT macros return
    // without a value and cannot be used in a function that returns one; the test therefore goes
    // on and fails at its own checks too.
    std::unique_ptr<ServiceOnBus> serve(const QString& helper = QStringLiteral(CLONE_HELPER_PATH))
    {
        auto served = std::make_unique<ServiceOnBus>(fixture_.root(), machine_.sources(), helper);
        if (!served->problem().isEmpty())
            ADD_FAILURE() << qPrintable(served->problem());
        return served;
    }

    // The defaults name the two attached volumes; a test passes others to ask for one that is not
    // there.
    static QVariantMap options(bool incremental, const QString& source = QString::fromLatin1(kSourceUuid),
        const QString& target = QString::fromLatin1(kTargetUuid))
    {
        return {{kCloneOptionTaskName, kTaskName}, {kCloneOptionIncremental, incremental},
            {kCloneOptionSourceUuid, source}, {kCloneOptionTargetUuid, target}};
    }

    // An answer without arguments reads as false, so a check that nothing runs does not by itself
    // prove that the service replied.
    static bool isExecuting(ServiceOnBus& service)
    {
        const QDBusMessage answer = service.call(QStringLiteral("isExecuting"));
        return !answer.arguments().isEmpty() && answer.arguments().constFirst().toBool();
    }

    std::string source() const { return fixture_.path("mnt/source"); }
    std::string target() const { return fixture_.path("mnt/target"); }

    // Declared before machine_, which is built on its root folder.
    FixtureTree fixture_;
    FixtureMachine machine_{fixture_.root()};
};

} // namespace

// The clone action is asked for first and the erase action only if that was granted. In the first
// case the clone action is refused at once; in the second it is granted and the full clone fails
// on the erase action; in the third the erase grant is of no use, as the clone action is refused
// before it is reached.
TEST_F(CloneServiceMachine, AStartRunsOnlyWithEveryActionItNeedsGrantedToTheCaller)
{
    struct Case {
        QStringList allowed;
        bool incremental;
        QString lastAction; // the action polkit was asked about last
    };
    // A full clone erases its target, so it needs the erase action too.
    const Case cases[] = {
        {{}, true, kCloneActionClone},
        {{kCloneActionClone}, false, kCloneActionErase},
        {{kCloneActionErase}, false, kCloneActionClone},
    };
    for (const Case& c : cases) {
        // A new service for each case keeps the grants and signals of one from reaching the next.
        auto service = serve();
        for (const QString& action : c.allowed)
            service->polkit().allow(action);
        service->start(options(c.incremental));
        // A refused start is reported by the failed signal, with the same text whichever action
        // was refused, so only the last action polkit saw tells the cases apart.
        const auto failed = service->signalsSeen().waitFor(kCloneFailedSignal);
        ASSERT_TRUE(failed.has_value()) << qPrintable(c.lastAction);
        EXPECT_EQ(failed->value(kCloneKeyError).toString(), QStringLiteral("Not authorised to clone or erase volumes."));
        EXPECT_EQ(service->polkit().lastAction, c.lastAction);
        // The subject is the client's unique bus name: it is the caller who is judged and not the
        // service, which runs as root.
        EXPECT_EQ(service->polkit().lastSubjectName, service->client().baseService());
        EXPECT_FALSE(service->signalsSeen().hasReceived(kCloneStartedSignal));
        EXPECT_FALSE(isExecuting(*service));
        EXPECT_EQ(FixtureMachine::readFile(target() + "/old.txt"), "left over");
    }
}

// The clone action alone is granted: both volumes are ext4, so an incremental run erases nothing
// and needs no erase action.
TEST_F(CloneServiceMachine, AnAuthorisedIncrementalCloneMirrorsTheSourceAndCompletes)
{
    auto service = serve();
    service->polkit().allow(kCloneActionClone);
    service->start(options(true));

    const auto started = service->signalsSeen().waitFor(kCloneStartedSignal);
    ASSERT_TRUE(started.has_value());
    // The disk keys carry the UUIDs as requested, while the name keys carry the volume labels.
    EXPECT_EQ(*started, (QVariantMap{{kCloneKeySourceDisk, kSourceUuid}, {kCloneKeyTargetDisk, kTargetUuid},
                            {kCloneKeyIncremental, true}, {kCloneKeySourceName, kSourceLabel},
                            {kCloneKeyTargetName, kTargetLabel}, {kCloneKeyTaskName, kTaskName}}));
    EXPECT_TRUE(isExecuting(*service));
    const auto completed = service->signalsSeen().waitFor(kCloneCompletedSignal);
    // The wait of 0 looks only for a failed signal that has already come, so its error text can
    // join the message without a second delay.
    ASSERT_TRUE(completed.has_value()) << "failed: "
        << qPrintable(service->signalsSeen().waitFor(kCloneFailedSignal, 0).value_or(QVariantMap())
                          .value(kCloneKeyError).toString());
    // The target's UUID is still the one asked for, since no new file system was made on it.
    EXPECT_EQ(*completed, (QVariantMap{{kCloneKeyIncremental, true}, {kCloneKeySourceUuid, kSourceUuid},
                              {kCloneKeyTargetUuid, kTargetUuid}, {kCloneKeyTaskName, kTaskName}}));
    EXPECT_FALSE(service->signalsSeen().hasReceived(kCloneFailedSignal));
    EXPECT_FALSE(isExecuting(*service));

    // The target holds the source's tree, its fstab naming the target.
    EXPECT_EQ(FixtureMachine::readFile(target() + "/etc/fstab"), std::string("UUID=") + kTargetUuid + " / ext4 defaults 0 1\n");
    EXPECT_EQ(qvclone::test::describeDifferences(source() + "/album", target() + "/album"), "");
    // The target was not erased, so it is the mirroring itself that removed the file the source
    // does not have.
    EXPECT_FALSE(std::ifstream(target() + "/old.txt").good());
    // An incremental clone keeps the target's name.
    EXPECT_TRUE(service->toolRuns.empty());
    const auto progress = service->signalsSeen().waitFor(kCloneProgressSignal);
    ASSERT_TRUE(progress.has_value());
    EXPECT_EQ(progress->value(kCloneKeyTaskName).toString(), kTaskName);

    const QDBusMessage info = service->call(QStringLiteral("currentCloneInfo"));
    ASSERT_EQ(info.arguments().size(), 1);
    // The last run is still described after it has ended: progress stands at 100, with the
    // source's name and the task's.
    EXPECT_EQ(qdbus_cast<QVariantMap>(info.arguments().constFirst()),
        (QVariantMap{{kCloneInfoProgress, 100u}, {kCloneInfoDriveSource, kSourceLabel},
            {kCloneInfoTaskName, kTaskName}}));
}

TEST_F(CloneServiceMachine, AStopIsAuthorisedForTheCallerAndEndsTheRun)
{
    // A helper that reports some progress and then waits for the end of its input.
    const std::string slowHelper = fixture_.path("slow-helper");
    // The loop ends only when the helper's input is closed, so the run cannot finish by itself
    // before the test stops it. The closing lines come after that, which lets the test check that
    // a run ended by a stop is not reported as completed.
    writeFile(slowHelper, "#!/bin/sh\nprintf 'PROGRESS 0.5\\n'\nwhile read line; do :; done\n"
                          "printf 'Replikon Helper: FINISHED 0\\nUPDATE_DYLD: FINISHED\\n'\n", 0755);
    auto service = serve(QString::fromStdString(slowHelper));
    service->polkit().allow(kCloneActionClone);
    service->start(options(true));
    // Waiting for progress makes sure that the helper is running before the stop is tried.
    ASSERT_TRUE(service->signalsSeen().waitFor(kCloneProgressSignal).has_value());

    // Takes back the grant that allowed the start: a stop is put to polkit anew and does not lean
    // on the earlier answer. Unlike a refused start, a refused stop is answered with a D-Bus
    // error, and the run goes on.
    service->polkit().refuseEverything();
    const QDBusMessage refused = service->call(QStringLiteral("stopClone"));
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(refused.errorName(), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
    EXPECT_TRUE(isExecuting(*service));

    service->polkit().allow(kCloneActionClone);
    const QDBusMessage stopped = service->call(QStringLiteral("stopClone"));
    EXPECT_EQ(stopped.type(), QDBusMessage::ReplyMessage);
    // By the time the reply arrives the run is already over; the client need not wait for the
    // stopped signal to know it.
    EXPECT_FALSE(isExecuting(*service));
    const auto stoppedSignal = service->signalsSeen().waitFor(kCloneStoppedSignal);
    ASSERT_TRUE(stoppedSignal.has_value());
    // The stopped signal names the volumes by UUID under the name keys.
    EXPECT_EQ(*stoppedSignal, (QVariantMap{{kCloneKeyIncremental, true}, {kCloneKeySourceName, kSourceUuid},
                                  {kCloneKeyTargetName, kTargetUuid}, {kCloneKeyTaskName, kTaskName}}));
    EXPECT_FALSE(service->signalsSeen().hasReceived(kCloneCompletedSignal));
}

// A volume that is not found ends the request with the stopped signal, not the failed one, and no
// started signal comes before it. With the source missing only the incremental key is sent, though
// the target is attached; with the target missing the source's UUID is sent as well.
TEST_F(CloneServiceMachine, AStartNamingAVolumeThatIsNotAttachedStopsWithTheKeysBeforeIt)
{
    struct Case {
        QString source;
        QString target;
        QVariantMap stopped;
    };
    const QString missing = QStringLiteral("00000000-dead-4bad-8bad-000000000000");
    const Case cases[] = {
        {missing, QString::fromLatin1(kTargetUuid), {{kCloneKeyIncremental, false}}},
        {QString::fromLatin1(kSourceUuid), missing, {{kCloneKeyIncremental, false}, {kCloneKeySourceName, kSourceUuid}}},
    };
    for (const Case& c : cases) {
        auto service = serve();
        // Both actions are granted, as a full clone needs them, so the missing volume is the only
        // thing left to end the run.
        service->polkit().allow(kCloneActionClone);
        service->polkit().allow(kCloneActionErase);
        service->start(options(false, c.source, c.target));
        const auto stopped = service->signalsSeen().waitFor(kCloneStoppedSignal);
        ASSERT_TRUE(stopped.has_value());
        EXPECT_EQ(*stopped, c.stopped);
        EXPECT_FALSE(service->signalsSeen().hasReceived(kCloneStartedSignal));
    }
}

TEST_F(CloneServiceMachine, IntrospectionShowsTheInterfaceAndQueriesNeedNoAuthorisation)
{
    auto service = serve();
    const QDBusReply<QString> xml = service->call(QStringLiteral("Introspect"), {},
        QStringLiteral("org.freedesktop.DBus.Introspectable"));
    ASSERT_TRUE(xml.isValid()) << qPrintable(xml.error().message());
    for (const char* name : {"isExecuting", "startCloneWithOptions", "stopClone", "currentCloneInfo",
             "QRCloneCompletedNotification"})
        EXPECT_TRUE(xml.value().contains(QLatin1String(name))) << name;

    EXPECT_FALSE(isExecuting(*service));
    const QDBusMessage info = service->call(QStringLiteral("currentCloneInfo"));
    ASSERT_EQ(info.arguments().size(), 1);
    // Before the first clone there is no source or task to name, so progress at 0 is the whole
    // answer.
    EXPECT_EQ(qdbus_cast<QVariantMap>(info.arguments().constFirst()), (QVariantMap{{kCloneInfoProgress, 0u}}));
    // Checked last, so that it covers the introspection and both queries: none of them was put to
    // polkit.
    EXPECT_EQ(service->polkit().calls, 0);
}
