/*
 * Checks the center against a fake server on the session bus: what the server is asked to show,
 * how a click reaches its callback, and what happens without buttons, with a foreign sender or
 * with no server. The servers are locals that give up the bus name when they are destroyed, so the
 * next test or round can claim it. Replies come later than the calls, so the tests wait for
 * delivered() or notDelivered() before they look at what was recorded.
 */
#include "platform/usernotify/UserNotificationCenter.h"
#include "platform/usernotify/tests/FakeNotificationServer.h"

#include "platform/bus/tests/EventLoopWait.h"
#include "platform/log/Log.h"

#include <gtest/gtest.h>

#include <chrono>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QStringList>
#include <QVariantMap>

using platform::UserNotification;
using platform::UserNotificationCenter;
using platform::testing::waitUntil;

namespace {

using platform::testing::FakeNotificationServer;
const QString kServer = QString::fromLatin1(UserNotificationCenter::kServerName);
const QString kPath = QString::fromLatin1(UserNotificationCenter::kServerPath);

QStringList logLines;
void captureLog(const QString& line) { logLines << line; }

} // namespace

// Takes one button through its life: shown, clicked, closed, clicked again.
TEST(UserNotificationCenter, ShowsTitleTextAndActions)
{
    FakeNotificationServer server(QStringLiteral("fake-notification-server-1"));
    ASSERT_TRUE(server.start());
    UserNotificationCenter center(QDBusConnection::sessionBus(), QStringLiteral("QuarnDrive Vask"));
    QSignalSpy delivered(&center, &UserNotificationCenter::delivered);

    int opened = 0;
    center.deliver({QStringLiteral("Backupped Path not found"), QStringLiteral("/media/usb/Photos\n"),
                    {{QStringLiteral("Open"), [&opened] { ++opened; }}}});
    ASSERT_TRUE(waitUntil([&] { return delivered.count() == 1; }));
    ASSERT_EQ(server.shown.size(), 1);
    EXPECT_EQ(server.shown[0].appName, QStringLiteral("QuarnDrive Vask"));
    EXPECT_EQ(server.shown[0].summary, QStringLiteral("Backupped Path not found"));
    EXPECT_EQ(server.shown[0].body, QStringLiteral("/media/usb/Photos\n"));
    ASSERT_EQ(server.shown[0].actions.size(), 2);   // key, label
    EXPECT_EQ(server.shown[0].actions[1], QStringLiteral("Open"));

    // delivered() is emitted after the actions are stored under this id, so a click sent now finds
    // them.
    const uint id = delivered.first().first().toUInt();
    // The first string of the pair is the key, "action-0", sent back just as the center gave it.
    server.emitSignal(QStringLiteral("ActionInvoked"), {id, server.shown[0].actions[0]});
    ASSERT_TRUE(waitUntil([&] { return opened == 1; }));

    // Once closed, the notification's actions are forgotten.
    server.emitSignal(QStringLiteral("NotificationClosed"), {id, 2u});
    server.emitSignal(QStringLiteral("ActionInvoked"), {id, server.shown[0].actions[0]});
    // This delivery is a marker: its reply leaves the server's connection after both signals, so
    // once it is in, a click that still worked would have raised opened to 2.
    center.deliver({QStringLiteral("Backupped path online"), QStringLiteral("/media/usb/Photos"), {}});
    ASSERT_TRUE(waitUntil([&] { return delivered.count() == 2; }));
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(server.shown[1].actions.isEmpty());
}

// Whichever program sends it, a notification names the application, its icon
// and desktop entry; a question stays as long as it is waited on, and where the
// server shows no buttons it is shown without them and its sender is told.
TEST(UserNotificationCenter, NamesTheApplicationAndAsksOnlyWhereTheServerShowsButtons)
{
    for (const bool serverShowsButtons : {true, false}) {
        SCOPED_TRACE(serverShowsButtons ? "buttons" : "no buttons");
        // Each round uses its own connection name, since connectToBus() returns the existing
        // connection for a name already in use.
        FakeNotificationServer server(serverShowsButtons ? QStringLiteral("fake-notification-server-3")
                                                         : QStringLiteral("fake-notification-server-4"));
        if (!serverShowsButtons)
            server.capabilities = {QStringLiteral("body")};
        ASSERT_TRUE(server.start());
        UserNotificationCenter center;
        QSignalSpy delivered(&center, &UserNotificationCenter::delivered);

        platform::UserNotification question{QStringLiteral("Conflict"), QStringLiteral("Which copy?"),
                                            {{QStringLiteral("Keep both"), {}}}};
        question.expiry = std::chrono::minutes(10);
        int unsupported = 0;
        question.actionsUnsupported = [&unsupported] { ++unsupported; };
        // Both questions are sent before the capabilities are known, so they wait in one list and
        // share one GetCapabilities call; the plain notice goes out ahead of them.
        center.deliver(question);
        center.deliver(question);
        center.deliver({QStringLiteral("Backup"), QStringLiteral("A plain notice"), {}});
        ASSERT_TRUE(waitUntil([&] { return delivered.count() == 3; }));
        for (const auto& shown : server.shown) {
            EXPECT_EQ(shown.appName, QStringLiteral("QuarnDrive Vask"));
            EXPECT_EQ(shown.icon, QStringLiteral("com.veltranic.QuarnDrive-Vask"));
            EXPECT_EQ(shown.hints.value(QStringLiteral("desktop-entry")).toString(),
                      QStringLiteral("com.veltranic.QuarnDrive-Vask"));
            // The records are told apart by title, as their order is not that of the deliveries.
            const bool isQuestion = shown.summary == QLatin1String("Conflict");
            EXPECT_EQ(shown.expiry, isQuestion ? 600000 : -1) << "the server's own expiry for a plain notice";
            // A button is two strings, key and label; where the server shows none, the list
            // arrives empty.
            EXPECT_EQ(shown.actions.size(), isQuestion && serverShowsButtons ? 2 : 0);
        }
        EXPECT_EQ(unsupported, serverShowsButtons ? 0 : 2);
        EXPECT_EQ(server.capabilityQuestions, 1) << "asked once";
    }
}

// Both signals carry the same path, interface, id and key, so only the sender sets them apart.
TEST(UserNotificationCenter, ActionsAreTakenOnlyFromTheServer)
{
    FakeNotificationServer server(QStringLiteral("fake-notification-server-2"));
    ASSERT_TRUE(server.start());
    UserNotificationCenter center;
    QSignalSpy delivered(&center, &UserNotificationCenter::delivered);
    int clicked = 0;
    center.deliver({QStringLiteral("t"), QStringLiteral("x"), {{QStringLiteral("Go"), [&clicked] { ++clicked; }}}});
    ASSERT_TRUE(waitUntil([&] { return delivered.count() == 1; }));
    const uint id = delivered.first().first().toUInt();

    // Another process sends the same signal: it is not the server.
    QDBusConnection impostor = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("impostor"));
    QDBusMessage fake = QDBusMessage::createSignal(kPath, kServer, QStringLiteral("ActionInvoked"));
    fake.setArguments({id, server.shown[0].actions[0]});
    impostor.send(fake);
    server.emitSignal(QStringLiteral("ActionInvoked"), {id, server.shown[0].actions[0]});
    ASSERT_TRUE(waitUntil([&] { return clicked > 0; }));
    // Gives a second click that is still queued the chance to be counted before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(clicked, 1);
    QDBusConnection::disconnectFromBus(impostor.name());
}

TEST(UserNotificationCenter, WithoutAServerNothingIsShownAndOneLineIsLogged)
{
    // A server on the bus would accept the notice, and notDelivered() would not come.
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(kServer).value());
    // The list is global, so a repeated run in one process would otherwise count the old lines
    // too.
    logLines.clear();
    platform::log::setSink(captureLog);
    UserNotificationCenter center;
    QSignalSpy notDelivered(&center, &UserNotificationCenter::notDelivered);
    center.deliver({QStringLiteral("Backupped Path not found"), QStringLiteral("/a\n"), {}});
    // The result is kept until the sink is reset, because a failing ASSERT leaves the test at once
    // and captureLog would stay installed.
    const bool answered = waitUntil([&] { return notDelivered.count() == 1; });
    platform::log::setSink(nullptr);
    ASSERT_TRUE(answered);
    // The one line comes from onReply(); a notice without buttons gets no line about them from
    // send().
    EXPECT_EQ(logLines.size(), 1);
}

