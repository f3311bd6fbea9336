// The clone application end to end, as root, on loop devices of the test's
// own: a task created in the window, with the machine's real volume list,
// clones one loop volume onto another through the real clone service (on a
// system-like bus, with a fake polkit authority that allows it), and the
// window shows it completed. Skipped, with the reason, where loop devices
// or root are unavailable.
#include "clone/app/AQVMainWindowController.h"
#include "clone/app/CloneServiceClient.h"
#include "core/clonetasks/CloneTaskStore.h"
#include "clone/app/VolumeSource.h"

#include "clone/engine/tests/support/FixtureTree.h"
#include "clone/engine/tests/support/TreeOracle.h"
#include "clone/service/tests/FakePolkitAuthority.h"
#include "clone/service/tests/LoopVolumePair.h"
#include "clone/service/tests/SystemLikeBus.h"
#include "interfaces/CloneServiceContract.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <sys/mount.h>

using namespace qvclone::app;
using namespace qvclone::service::test;

namespace {

constexpr int kCloneLimitMs = 180000;

} // namespace

TEST(CloneAppOnLoopDevices, ATaskCreatedInTheWindowClonesOneVolumeOntoAnotherAndShowsCompleted)
{
    qvclone::test::FixtureTree fixture;
    LoopVolumePair volumes(fixture);
    const std::string skip = volumes.prepare();
    if (!skip.empty())
        GTEST_SKIP() << skip;
    SystemLikeBus bus(fixture.root());
    ASSERT_TRUE(bus.isRunning());
    FakePolkitAuthority polkit(bus.address());
    polkit.allow(kCloneActionClone);
    polkit.allow(kCloneActionErase);
    MirrorhostProgram program(bus.address(), QStringLiteral(MIRRORHOST_PATH), QStringLiteral(CLONE_HELPER_PATH));
    QDBusConnection connection = bus.connect(QStringLiteral("clone-app"));
    ASSERT_TRUE(MirrorhostProgram::waitForName(connection));

    CloneTaskStore tasks;
    ASSERT_TRUE(tasks.open(QString::fromStdString(fixture.path("QuarnDriveClone.sqlite"))));
    SystemVolumeSource machine;
    CloneServiceClient service(connection);
    std::vector<QString> alerts;
    MainWindowPrompts prompts;
    // The person picks the loop volumes among what the window offers.
    const QString sourceUuid = QString::fromStdString(volumes.sourceUuid());
    const QString targetUuid = QString::fromStdString(volumes.targetUuid());
    prompts.chooseVolume = [&](bool selectSource, std::vector<VolumeFacts> offered) -> std::optional<VolumeFacts> {
        const QString wanted = selectSource ? sourceUuid : targetUuid;
        for (const VolumeFacts& volume : offered) {
            if (volume.volumeUUID == wanted)
                return volume;
        }
        return std::nullopt;
    };
    prompts.alert = [&alerts](const QString& message, const QString& detail) { alerts.push_back(message + detail); };
    AQVMainWindowController window(tasks, machine, service, prompts);

    window.onAddTask();
    window.onSelectSource();
    window.onSelectTarget();
    window.onSaveOrCloneTask();
    ASSERT_TRUE(alerts.empty()) << qPrintable(alerts.front());
    const QString taskId = window.editedTask()->taskId;
    ASSERT_EQ(tasks.cloneTaskWithId(taskId)->target_uuid, targetUuid);
    window.onSaveOrCloneTask();
    ASSERT_TRUE(alerts.empty()) << qPrintable(alerts.front());
    EXPECT_EQ(window.page(), AQVMainWindowController::Page::Progress);
    EXPECT_TRUE(tasks.cloneTaskWithId(taskId)->cloning);

    QDeadlineTimer deadline(kCloneLimitMs);
    while (tasks.cloneTaskWithId(taskId)->last_clone.isEmpty() && alerts.empty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_TRUE(alerts.empty()) << qPrintable(alerts.front());
    const CloneTaskData done = *tasks.cloneTaskWithId(taskId);
    EXPECT_FALSE(done.last_clone.isEmpty());
    EXPECT_FALSE(done.cloning);
    EXPECT_EQ(window.page(), AQVMainWindowController::Page::Editor);

    ASSERT_EQ(mount(volumes.source().path().c_str(), volumes.sourceDir().c_str(), "ext4", MS_RDONLY, nullptr), 0);
    EXPECT_EQ(qvclone::test::describeDifferences(volumes.sourceDir() + "/album", volumes.targetDir() + "/album"), "");
}
