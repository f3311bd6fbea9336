// The service program over the test session bus: started by activation on
// the first call, answering replies, one backup for every program that talks
// to it, and started afresh after close.
#include "interfaces/QBackupServiceName.h"
#include "interfaces/QBackupXPCClient.h"
#include "services/backup/QBackupStatus.h"
#include "services/backup/tests/ServiceBusReplies.h"

#include "platform/bus/BusNames.h"
#include "platform/bus/tests/EventLoopWait.h"
#include "platform/settings/SettingsDomain.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTemporaryDir>


namespace {

using servicebus::replyOf;
using servicebus::serviceRuns;
using servicebus::statusOf;


uint servicePid() { return QDBusConnection::sessionBus().interface()->servicePid(kQBackupServiceName).value(); }

bool closedOkInSettings()
{
    return platform::SettingsDomain(platform::kQuarnDomain).subDictionary("QBackupD").value("closedOk").toBool();
}

// Calls a method without arguments from another program (the bus's own
// command-line client), as the scheduler does; waits for its reply.
bool callFromAnotherProgram(const QString& method)
{
    QProcess sender;
    sender.start(QStringLiteral("dbus-send"),
                 {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                  QStringLiteral("--dest=") + kQBackupServiceName, platform::busnames::objectPath(kQBackupServiceName),
                  platform::busnames::interfaceName(kQBackupServiceName) + QLatin1Char('.') + method});
    return sender.waitForFinished(20000) && sender.exitStatus() == QProcess::NormalExit && sender.exitCode() == 0;
}

void closeAndWait(QBackupXPCClient& client)
{
    client.close();
    EXPECT_TRUE(platform::testing::waitUntil([] { return !serviceRuns(); }, std::chrono::seconds(20)));
}

} // namespace

TEST(QBackupServiceBus, ActivatedOnTheFirstCallAndStartedAfreshAfterClose)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the test needs a session bus";
    ASSERT_FALSE(serviceRuns());
    QBackupXPCClient client;

    EXPECT_TRUE(client.preliminiaryTaskIsDone());
    ASSERT_TRUE(serviceRuns());
    const uint firstPid = servicePid();
    ASSERT_TRUE(platform::testing::waitUntil([&] { return statusOf(client) == qbackupstatus::qbackupdStatusIdle; },
                                             std::chrono::seconds(20)));
    const QVariantMap status = replyOf<QVariantMap>([&](auto reply) { client.getBackupStatus(reply); });
    EXPECT_EQ(status.value("status").toString(), qbackupstatus::qbackupdStatusIdle);
    EXPECT_TRUE(status.value("info").toMap().contains(qbackupstatus::qbackupdStatusBootStrapping));
    EXPECT_FALSE(closedOkInSettings());

    QTemporaryDir folder;
    client.addBackupPath(folder.path(), folder.path());
    EXPECT_TRUE(client.isPathBackupped(folder.path() + "/file.txt"));

    client.close();
    ASSERT_TRUE(platform::testing::waitUntil([] { return !serviceRuns(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(closedOkInSettings());

    // The next call starts a new process, which finds the set it was given.
    const QVariantMap paths = replyOf<QVariantMap>([&](auto reply) { client.allPathsInSync(reply); });
    EXPECT_EQ(paths.value(folder.path()).toString(), folder.path());
    EXPECT_NE(servicePid(), firstPid);
    EXPECT_FALSE(closedOkInSettings());

    client.removeBackupPath(folder.path());
    closeAndWait(client);
}

TEST(QBackupServiceBus, APauseFromAnyProgramPausesTheOneBackup)
{
    ASSERT_FALSE(serviceRuns());
    QBackupXPCClient client;
    ASSERT_TRUE(platform::testing::waitUntil([&] { return statusOf(client) == qbackupstatus::qbackupdStatusIdle; },
                                             std::chrono::seconds(20)));

    ASSERT_TRUE(callFromAnotherProgram(QStringLiteral("pauseByScheduler")));
    EXPECT_EQ(statusOf(client), qbackupstatus::qbackupdStatusPauseByScheduler);
    EXPECT_TRUE(client.isPaused());

    // A second pause keeps the status saved by the first, so one resume resumes.
    client.pause();
    EXPECT_EQ(statusOf(client), qbackupstatus::qbackupdStatusPause);
    ASSERT_TRUE(callFromAnotherProgram(QStringLiteral("resumeByScheduler")));
    EXPECT_EQ(statusOf(client), qbackupstatus::qbackupdStatusIdle);
    EXPECT_FALSE(client.isPaused());

    closeAndWait(client);
}
