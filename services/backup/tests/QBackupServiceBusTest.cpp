// The service program over the test session bus: started by activation on
// the first call, answering replies, one backup for every program that talks
// to it, and started afresh after close.
#include "interfaces/BackupContract.h"
#include "interfaces/QBackupServiceName.h"
#include "interfaces/QBackupXPCClient.h"
#include "services/backup/tests/ServiceBusReplies.h"

#include "platform/bus/BusNames.h"
#include "platform/bus/tests/EventLoopWait.h"
#include "platform/settings/SettingsDomain.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>


namespace {

using servicebus::replyOf;
using servicebus::serviceRuns;
using servicebus::statusOf;


// The process id the bus knows for the service's name; a different id after a restart shows that a
// new process answers.
uint servicePid() { return QDBusConnection::sessionBus().interface()->servicePid(kQBackupServiceName).value(); }

// Read straight from the settings, so it can be asked while no service runs. It is false while a
// service process is running and true once one has ended through close().
bool closedOkInSettings()
{
    return platform::SettingsDomain(platform::kQuarnDomain).subDictionary("QBackupD").value("closedOk").toBool();
}

// Calls a method without arguments from another program (the bus's own
// command-line client), as the scheduler does; waits for its reply.
bool callFromAnotherProgram(const QString& method)
{
    // dbus-send has a bus connection of its own, so the service sees a caller other than the test.
    // With --print-reply it waits for the answer and exits with an error code if the call failed.
    QProcess sender;
    sender.start(QStringLiteral("dbus-send"),
                 {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                  QStringLiteral("--dest=") + kQBackupServiceName, platform::busnames::objectPath(kQBackupServiceName),
                  platform::busnames::interfaceName(kQBackupServiceName) + QLatin1Char('.') + method});
    // Also false when the program could not be started or took longer than 20 seconds.
    return sender.waitForFinished(20000) && sender.exitStatus() == QProcess::NormalExit && sender.exitCode() == 0;
}

// Every method and signal an introspection text declares for the interface,
// as "method name(in signature)out signature" plus " noreply" for one-way
// methods, sorted.
QStringList membersOf(const QString& xml, const QString& interface)
{
    QStringList members;
    QXmlStreamReader reader(xml);
    bool inInterface = false;
    QString member, ins, outs, flags;
    // Malformed XML ends the loop as well, and the members read so far are returned.
    while (!reader.atEnd()) {
        reader.readNext();
        const QString name = reader.name().toString();
        const QXmlStreamAttributes attributes = reader.attributes();
        // Tested before the inInterface check, since this is the element that turns it on.
        // Everything in other interfaces, such as the standard ones a service also lists, is
        // skipped.
        if (reader.isStartElement() && name == QLatin1String("interface")) {
            inInterface = attributes.value("name") == interface;
        } else if (!inInterface) {
            continue;
        } else if (reader.isStartElement() && (name == QLatin1String("method") || name == QLatin1String("signal"))) {
            member = name + u' ' + attributes.value("name").toString();
            // Cleared for each member, or the arguments and the noreply mark of one would carry
            // over to the next. Arguments not marked "in" count as out, so the arguments of a
            // signal, which usually have no direction, appear after the brackets.
            ins.clear(), outs.clear(), flags.clear();
        } else if (reader.isStartElement() && name == QLatin1String("arg")) {
            (attributes.value("direction") == QLatin1String("in") ? ins : outs) += attributes.value("type");
        } else if (reader.isStartElement() && name == QLatin1String("annotation")
                   && attributes.value("name") == QLatin1String("org.freedesktop.DBus.Method.NoReply")) {
            flags = attributes.value("value") == QLatin1String("true") ? QStringLiteral(" noreply") : QString();
        } else if (reader.isEndElement() && (name == QLatin1String("method") || name == QLatin1String("signal"))) {
            // Written at the end tag, when all arguments have been seen: one "in" argument s and
            // two "out" arguments b give "method isLocalPathExcluded(s)bb".
            members << QStringLiteral("%1(%2)%3%4").arg(member, ins, outs, flags);
        } else if (reader.isEndElement() && name == QLatin1String("interface")) {
            inInterface = false;
        }
    }
    // Sorted so that two texts that declare the same members in a different order compare equal.
    members.sort();
    return members;
}

// Calls the service's object on any interface, including the standard D-Bus ones. It blocks for up
// to 20 seconds; a failure comes back as an error message, so callers check type().
QDBusMessage callServiceObject(const QString& interface, const QString& member, const QVariantList& arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        kQBackupServiceName, platform::busnames::objectPath(kQBackupServiceName), interface, member);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 20000);
}

// close() is a one-way call, so its return does not mean the process has ended. Each test here
// starts by asserting that no service runs, so the one before has to wait until the name has left
// the bus.
void closeAndWait(QBackupXPCClient& client)
{
    client.close();
    EXPECT_TRUE(platform::testing::waitUntil([] { return !serviceRuns(); }, std::chrono::seconds(20)));
}

} // namespace

// Follows one backup set across two service processes. closedOk is false while the first runs,
// true after its close, and false again once the second has started, so it tells a proper close
// from a process that just ended.
TEST(QBackupServiceBus, ActivatedOnTheFirstCallAndStartedAfreshAfterClose)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the test needs a session bus";
    ASSERT_FALSE(serviceRuns());
    QBackupXPCClient client;

    // No service is running yet, so this call is what makes the bus start one.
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
    // file.txt is never created: the answer rests on the path lying inside the backed-up folder.
    EXPECT_TRUE(client.isPathBackupped(folder.path() + "/file.txt"));

    client.close();
    // An assertion that stops the test, unlike the one in closeAndWait(): if the old process were
    // still there, the next call would reach it and prove nothing about a restart.
    ASSERT_TRUE(platform::testing::waitUntil([] { return !serviceRuns(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(closedOkInSettings());

    // The next call starts a new process, which finds the set it was given.
    const QVariantMap paths = replyOf<QVariantMap>([&](auto reply) { client.allPathsInSync(reply); });
    EXPECT_EQ(paths.value(folder.path()).toString(), folder.path());
    EXPECT_NE(servicePid(), firstPid);
    EXPECT_FALSE(closedOkInSettings());

    // The set outlives the process, as the restart has just shown, so it is removed before closing
    // or a service started later would still find it.
    client.removeBackupPath(folder.path());
    closeAndWait(client);
}

// Compares what the running service says of itself with the interface file, member by member, with
// argument types and one-way marks.
TEST(QBackupServiceBus, IntrospectionShowsEveryMethodOfTheInterfaceFile)
{
    ASSERT_FALSE(serviceRuns());
    QBackupXPCClient client;
    ASSERT_TRUE(client.preliminiaryTaskIsDone());

    const QString interface = QString::fromLatin1(qbackup_xpcProtocol::kInterfaceName);
    // QV_SOURCE_DIR has to name the source folder. If it is unset the path starts at /interfaces,
    // the file does not open, and the failure prints the name that was tried.
    QFile definition(qEnvironmentVariable("QV_SOURCE_DIR") + QStringLiteral("/interfaces/") + interface
                     + QStringLiteral(".xml"));
    ASSERT_TRUE(definition.open(QIODevice::ReadOnly)) << qPrintable(definition.fileName());
    const QStringList declared = membersOf(QString::fromUtf8(definition.readAll()), interface);
    // Two known members show that the file was really parsed. Without them, two empty lists would
    // compare equal and the test would pass on nothing.
    ASSERT_TRUE(declared.contains(QStringLiteral("method isLocalPathExcluded(s)bb")));
    ASSERT_TRUE(declared.contains(QStringLiteral("method close() noreply")));

    const QDBusMessage introspection =
        callServiceObject(QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    ASSERT_EQ(introspection.type(), QDBusMessage::ReplyMessage) << qPrintable(introspection.errorMessage());
    EXPECT_EQ(membersOf(introspection.arguments().value(0).toString(), interface), declared);

    // Only the reply's type and signature are checked, so an interface without properties passes
    // with an empty map.
    const QDBusMessage properties =
        callServiceObject(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"), {interface});
    EXPECT_EQ(properties.type(), QDBusMessage::ReplyMessage) << qPrintable(properties.errorMessage());
    EXPECT_EQ(properties.signature(), QStringLiteral("a{sv}"));

    closeAndWait(client);
}

TEST(QBackupServiceBus, APauseFromAnyProgramPausesTheOneBackup)
{
    ASSERT_FALSE(serviceRuns());
    QBackupXPCClient client;
    // The pauses must begin from idle: the status saved by the first pause is the one expected
    // back at the end.
    ASSERT_TRUE(platform::testing::waitUntil([&] { return statusOf(client) == qbackupstatus::qbackupdStatusIdle; },
                                             std::chrono::seconds(20)));

    // The helper returns after the service has replied, so the status can be checked at once
    // without polling.
    ASSERT_TRUE(callFromAnotherProgram(QStringLiteral("pauseByScheduler")));
    EXPECT_EQ(statusOf(client), qbackupstatus::qbackupdStatusPauseByScheduler);
    EXPECT_TRUE(client.isPaused());

    // The user's pause and the scheduler's are separate: each resume lifts its own,
    // and the status saved by the first pause comes back after the last resume.
    client.pause();
    // With both pauses set, the user's is the one shown. It stays after the scheduler's is lifted,
    // and only resumeBackup() brings idle back.
    EXPECT_EQ(statusOf(client), qbackupstatus::qbackupdStatusPause);
    ASSERT_TRUE(callFromAnotherProgram(QStringLiteral("resumeByScheduler")));
    EXPECT_EQ(statusOf(client), qbackupstatus::qbackupdStatusPause);
    EXPECT_TRUE(client.isPaused());
    client.resumeBackup();
    EXPECT_EQ(statusOf(client), qbackupstatus::qbackupdStatusIdle);
    EXPECT_FALSE(client.isPaused());

    closeAndWait(client);
}

// A window's hold lasts while the program that set it is on the bus: one
// that leaves without lifting it (it quit or crashed with the window open)
// holds the backup no longer, while another program's hold stays.
TEST(QBackupServiceBus, AWindowsHoldEndsWithTheProgramThatSetIt)
{
    ASSERT_FALSE(serviceRuns());
    QBackupXPCClient client;
    ASSERT_TRUE(platform::testing::waitUntil([&] { return statusOf(client) == qbackupstatus::qbackupdStatusIdle; },
                                             std::chrono::seconds(20)));
    // Goes down from the status through info and the pause entry to the list of holds. A level
    // that is absent gives an empty map or list, so no holds reads as an empty list.
    const auto holds = [&] {
        return replyOf<QVariantMap>([&](auto reply) { client.getBackupStatus(reply); })
            .value(QStringLiteral("info")).toMap().value(qbackupstatus::qbackupdStatusPause).toMap()
            .value(qbackupstatus::kHoldsKey).toStringList();
    };
    // This hold belongs to the test's own connection, which stays on the bus, so it must survive
    // when the other program leaves.
    client.holdForWindow(qbackupstatus::kHoldPreferences);

    const QString leaving = QStringLiteral("a program that leaves");
    {
        // A connection opened under its own name gets its own address on the bus, so the service
        // takes it for another program although it lives in this process. The inner block ends
        // this object's life before the disconnect below, because the connection closes only once
        // no QDBusConnection object refers to it.
        QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, leaving);
        ASSERT_TRUE(other.isConnected());
        QDBusMessage hold = QDBusMessage::createMethodCall(kQBackupServiceName, platform::busnames::objectPath(kQBackupServiceName),
                                                           platform::busnames::interfaceName(kQBackupServiceName),
                                                           QStringLiteral("holdForWindow"));
        hold << qbackupstatus::kHoldRestore;
        // The message must reach the service already running; if that one had gone, this would not
        // start a new one.
        hold.setAutoStartService(false);
        // send() does not wait for an answer, so the hold is polled for afterwards. The comparison
        // is exact: both holds, in this order.
        ASSERT_TRUE(other.send(hold));
        EXPECT_TRUE(platform::testing::waitUntil(
            [&] { return holds() == QStringList({qbackupstatus::kHoldPreferences, qbackupstatus::kHoldRestore}); },
            std::chrono::seconds(20)));
    }
    // Drops the connection without calling releaseWindowHold, as a crash would. The service can
    // learn of it only from the bus.
    QDBusConnection::disconnectFromBus(leaving);
    EXPECT_TRUE(platform::testing::waitUntil([&] { return holds() == QStringList{qbackupstatus::kHoldPreferences}; },
                                             std::chrono::seconds(20)))
        << qPrintable(holds().join(u' '));
    // One hold is enough to keep the backup paused, so the other program's leaving does not resume
    // it.
    EXPECT_EQ(statusOf(client), qbackupstatus::qbackupdStatusPause);

    // The last hold is lifted by the program that set it, and the backup returns to idle.
    client.releaseWindowHold(qbackupstatus::kHoldPreferences);
    EXPECT_TRUE(platform::testing::waitUntil([&] { return statusOf(client) == qbackupstatus::qbackupdStatusIdle; },
                                             std::chrono::seconds(20)));
    closeAndWait(client);
}
