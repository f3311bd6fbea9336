/*
 * Exercises the notification centre over a real session bus, with the process's shared centre, a
 * second process as peer, and a separate connection for looking at match rules. Delivery is
 * asynchronous, so a test waits with waitUntil() for something to arrive, or calls settle() before
 * it checks counts or that nothing came. The shared centre outlives each test, so the fixture
 * removes the observers whose tokens it recorded.
 */
#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/bus/tests/EventLoopWait.h"
#include "platform/bus/tests/NotificationPeerNames.h"
#include "platform/dispatch/DispatchQueue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QPoint>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

using platform::DistributedNotificationCenter;
using platform::Notification;
using platform::testing::waitUntil;

namespace {

// Records what one observer heard.
struct Heard {
    QList<Notification> notifications;
    DistributedNotificationCenter::Callback callback()
    {
        // The callback keeps a pointer to this object, so a Heard must not be copied or moved once
        // it observes.
        return [this](const Notification& notification) { notifications.append(notification); };
    }
};

class DistributedNotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes the test framework skip the test body, so no test waits in
        // vain for a missing bus.
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the tests need a session bus";
    }
    void TearDown() override
    {
        // An observer left behind would stay on the shared centre and hear the posts of later
        // tests.
        for (auto token : tokens)
            center.removeObserver(token);
    }
    void observe(const QString& name, const QString& object, Heard* heard)
    {
        tokens.append(center.addObserver(name, object, heard->callback()));
    }
    // Posts a marker and waits for it to come back: every earlier post has
    // then been delivered, as the bus keeps a sender's messages in order.
    bool settle()
    {
        Heard marker;
        const QString name = QStringLiteral("com.veltranic.test.marker");
        // The marker's rule is requested on the same connection before the marker is posted, so
        // the bus knows of it in time.
        const auto token = center.addObserver(name, QString(), marker.callback());
        center.postNotification(name);
        const bool arrived = waitUntil([&] { return !marker.notifications.isEmpty(); });
        // Removed after a timeout too, because the callback points to the local marker. Callers
        // must assert the result: false means that earlier posts may still be on their way.
        center.removeObserver(token);
        return arrived;
    }

    DistributedNotificationCenter& center = DistributedNotificationCenter::defaultCenter();
    QList<DistributedNotificationCenter::ObserverToken> tokens;
};

// The match rules the bus holds for one connection, from the bus's own
// statistics; nullopt when the bus offers none.
std::optional<QStringList> matchRulesOf(const QDBusConnection& connection)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Debug.Stats"), QStringLiteral("GetAllMatchRules"));
    const QDBusMessage reply = connection.call(call);
    // A bus without this interface answers with an error. That gives nullopt, which is different
    // from an empty list, meaning a connection without rules.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    QStringList rules;
    const QDBusArgument all = reply.arguments().first().value<QDBusArgument>();
    // The reply maps each connection's unique name, such as ":1.42", to its list of rules. Key and
    // value must be read in this order, between the begin and end of an entry.
    all.beginMap();
    while (!all.atEnd()) {
        QString owner;
        QStringList ownerRules;
        all.beginMapEntry();
        all >> owner >> ownerRules;
        all.endMapEntry();
        // The loop goes on after a match, so that the map is read to its end before endMap().
        if (owner == connection.baseService())
            rules = ownerRules;
    }
    all.endMap();
    return rules;
}

// The rules of one connection that concern distributed notifications.
QStringList notificationRulesOf(const QDBusConnection& connection)
{
    // Missing statistics look like no rules here, so a test must first check that matchRulesOf()
    // gives a value.
    QStringList rules = matchRulesOf(connection).value_or(QStringList());
    return rules.filter(QStringLiteral("member='%1'").arg(QLatin1String(DistributedNotificationCenter::kSignalName)));
}

} // namespace

TEST_F(DistributedNotificationCenterTest, AnotherProcessHearsAndAnswers)
{
    Heard ready, pong, bye;
    // These observers are added before the peer starts; the bus does not keep signals for those
    // who begin to listen later.
    observe(kReadyName, QString(), &ready);
    observe(kPongName, QString(), &pong);
    observe(kByeName, QString(), &bye);

    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedChannels);
    peer.start(QString::fromLatin1(QV_NOTIFICATION_PEER), {});
    ASSERT_TRUE(peer.waitForStarted());
    // For the same reason the ping is held back until the peer has reported that it is ready.
    ASSERT_TRUE(waitUntil([&] { return !ready.notifications.isEmpty(); })) << "the peer never said ready";

    // Nests a map in a map, and a list with an empty map inside it, so the conversion has to
    // recurse in both directions.
    const QVariantMap info{{QStringLiteral("spaceLimit"), true},
                           {QStringLiteral("operation"),
                            QVariantMap{{QStringLiteral("kQVOperationType"), 1},
                                        {QStringLiteral("kQVOperationPath"), QStringLiteral("/a/b")},
                                        {QStringLiteral("children"), QVariantList{QVariantMap(), 2}}}}};
    ASSERT_TRUE(center.postNotification(kPingName, QStringLiteral("qss"), info).isNull());
    ASSERT_TRUE(waitUntil([&] { return !pong.notifications.isEmpty(); })) << "no pong";

    const Notification answer = pong.notifications.first();
    EXPECT_EQ(answer.object, QVariant(QStringLiteral("qss")));
    QVariantMap expected = info;
    // The peer's process id is not known beforehand, so it is copied from the answer. All other
    // entries must equal what was sent, and an answer without the id still fails, as expected then
    // has one key more.
    expected.insert(QStringLiteral("peerPid"), answer.userInfo.value("peerPid"));
    EXPECT_EQ(answer.userInfo, expected);
    // Shows that the answer was posted by another process and is not an echo from this one.
    EXPECT_NE(answer.userInfo.value("peerPid").toLongLong(), QCoreApplication::applicationPid());

    // A plain-name notification: no object, no user info.
    ASSERT_TRUE(center.postNotification(kQuitName).isNull());
    ASSERT_TRUE(waitUntil([&] { return !bye.notifications.isEmpty(); })) << "no bye";
    // The empty string sent for a missing object must arrive as an invalid variant, not as an
    // empty text.
    EXPECT_FALSE(bye.notifications.first().object.isValid());
    EXPECT_TRUE(bye.notifications.first().userInfo.isEmpty());
    // The peer ends by itself, and only after its "bye" reached the bus.
    EXPECT_TRUE(waitUntil([&] { return peer.state() == QProcess::NotRunning; }));
    EXPECT_EQ(peer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(peer.exitCode(), 0);
}

TEST_F(DistributedNotificationCenterTest, OwnObserversHearOwnPostsByNameAndObject)
{
    const QString name = QStringLiteral("spaceLimitStatusChanged");
    Heard qssOnly, anyObject, otherName;
    observe(name, QStringLiteral("qss"), &qssOnly);
    observe(name, QString(), &anyObject);
    observe(QStringLiteral("QuarnRebuildCache"), QString(), &otherName);

    // Three posts under one name: with object "qss", with another object and with none. The first
    // observer should hear 1, the one without an object filter 3, and the observer of the other
    // name 0.
    center.postNotification(name, QStringLiteral("qss"), {{QStringLiteral("spaceLimit"), false}});
    center.postNotification(name, QStringLiteral("elsewhere"));
    center.postNotification(name);
    // Nobody is called from inside post().
    EXPECT_TRUE(qssOnly.notifications.isEmpty());
    // Needed before counting: without it a missing or surplus notification could simply be late.
    ASSERT_TRUE(settle());

    // Fatal on a mismatch, since first() on the next line needs an element.
    ASSERT_EQ(qssOnly.notifications.size(), 1);
    EXPECT_EQ(qssOnly.notifications.first().userInfo, (QVariantMap{{QStringLiteral("spaceLimit"), false}}));
    EXPECT_EQ(anyObject.notifications.size(), 3);
    EXPECT_TRUE(otherName.notifications.isEmpty());
}

TEST_F(DistributedNotificationCenterTest, RemovedObserverHearsNothingMore)
{
    const QString name = QStringLiteral("com.veltranic.test.removed");
    Heard heard;
    const auto token = center.addObserver(name, QString(), heard.callback());
    center.postNotification(name);
    // The first post must be heard before the removal, or the final count could be 0.
    ASSERT_TRUE(settle());
    center.removeObserver(token);
    center.postNotification(name);
    // Gives the second post time to come back, so a count of 1 shows that it was ignored.
    ASSERT_TRUE(settle());
    EXPECT_EQ(heard.notifications.size(), 1);
}

TEST_F(DistributedNotificationCenterTest, ObserverWithAQueueIsCalledOnIt)
{
    platform::DispatchQueue queue(QStringLiteral("com.veltranic.test.observer-queue"));
    const QString name = QStringLiteral("com.veltranic.test.queued");
    // Atomic because the callback sets it on the queue while the test reads it here. The label is
    // written before the flag, so it is complete once the flag reads true.
    std::atomic<bool> called{false};
    auto label = std::make_shared<QString>();
    tokens.append(center.addObserver(
        name, QString(),
        [&called, label](const Notification&) {
            *label = platform::DispatchQueue::currentLabel();
            called = true;
        },
        &queue));
    center.postNotification(name);
    ASSERT_TRUE(waitUntil([&] { return called.load(); }));
    EXPECT_EQ(*label, queue.label());
    // Removed here and not in TearDown(), because the queue and the flag are locals that end with
    // the test body. takeLast() also keeps TearDown() from removing the token again.
    center.removeObserver(tokens.takeLast());
}

TEST_F(DistributedNotificationCenterTest, UserInfoThatCannotCrossIsRefused)
{
    // QPoint is not among the types toBus() accepts, so the post must return an error.
    const platform::Error error = center.postNotification(QStringLiteral("com.veltranic.test.bad"), QString(),
                                                          {{QStringLiteral("point"), QPoint(1, 2)}});
    EXPECT_FALSE(error.isNull());
}

TEST_F(DistributedNotificationCenterTest, ObserversOfOneNameAndOfEveryNameEachHearAPostOnce)
{
    const QString name = QStringLiteral("com.veltranic.test.once");
    Heard named, everyName;
    observe(name, QString(), &named);
    // Now both a rule for this name and one for every name match the post, so the signal reaches
    // both slots.
    observe(QString(), QString(), &everyName);
    center.postNotification(name);
    ASSERT_TRUE(settle());
    EXPECT_EQ(named.notifications.size(), 1);
    // This observer also hears the marker of settle() and whatever else is posted on the session
    // bus, so only notifications with the test's name are counted.
    const auto heardByEveryName = std::count_if(everyName.notifications.begin(), everyName.notifications.end(),
                                                [&](const Notification& heard) { return heard.name == name; });
    EXPECT_EQ(heardByEveryName, 1);
}

// Each process decodes only the notifications it observes: the bus is asked
// for exactly the observed names, and for every name only while someone
// observes every name.
TEST_F(DistributedNotificationCenterTest, TheBusForwardsOnlyObservedNames)
{
    // Rules are counted per connection, so a private one keeps those of the shared centre out of
    // the result.
    QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                               QStringLiteral("observed-names-test"));
    ASSERT_TRUE(connection.isConnected());
    if (!matchRulesOf(connection))
        GTEST_SKIP() << "the bus gives no statistics of its match rules";
    {
        // The inner scope ends this centre before its connection, which is still needed to ask for
        // the rules afterwards.
        DistributedNotificationCenter own(connection);
        EXPECT_TRUE(notificationRulesOf(connection).isEmpty()) << "no observer, no rule";

        const QString name = QStringLiteral("com.veltranic.test.observed");
        Heard first, second, everyName;
        const auto firstToken = own.addObserver(name, QString(), first.callback());
        const auto secondToken = own.addObserver(name, QStringLiteral("qss"), second.callback());
        // The question goes out on the connection that requested the rules, so the bus has handled
        // those requests by the time it answers.
        QStringList rules = notificationRulesOf(connection);
        // Two observers share one rule, although one filters by object; the object is compared
        // inside the process and not by the bus.
        ASSERT_EQ(rules.size(), 1) << rules.join('\n').toStdString();
        EXPECT_TRUE(rules.first().contains(QStringLiteral("arg0='%1'").arg(name))) << rules.first().toStdString();

        const auto everyNameToken = own.addObserver(QString(), QString(), everyName.callback());
        rules = notificationRulesOf(connection);
        // Of the two rules only the named one has an arg0 condition; the other lets every name
        // through.
        EXPECT_EQ(rules.size(), 2);
        EXPECT_EQ(rules.filter(QStringLiteral("arg0=")).size(), 1) << rules.join('\n').toStdString();

        own.removeObserver(everyNameToken);
        own.removeObserver(firstToken);
        // The count for the name went from 2 to 1, so its rule has to stay.
        EXPECT_EQ(notificationRulesOf(connection).size(), 1) << "the name still has an observer";
        own.removeObserver(secondToken);
        EXPECT_TRUE(notificationRulesOf(connection).isEmpty());

        // Deliberately not removed: the destructor must withdraw this rule, which the check after
        // the scope confirms.
        own.addObserver(name, QString(), first.callback());
        EXPECT_EQ(notificationRulesOf(connection).size(), 1);
    }
    EXPECT_TRUE(notificationRulesOf(connection).isEmpty()) << "a centre that ends takes its rules along";
    QDBusConnection::disconnectFromBus(QStringLiteral("observed-names-test"));
}
