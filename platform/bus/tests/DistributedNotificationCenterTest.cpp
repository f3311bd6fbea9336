#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/bus/tests/EventLoopWait.h"
#include "platform/bus/tests/NotificationPeerNames.h"
#include "platform/dispatch/DispatchQueue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QPoint>
#include <QProcess>

#include <atomic>
#include <memory>

using platform::DistributedNotificationCenter;
using platform::Notification;
using platform::testing::waitUntil;

namespace {

// Records what one observer heard.
struct Heard {
    QList<Notification> notifications;
    DistributedNotificationCenter::Callback callback()
    {
        return [this](const Notification& notification) { notifications.append(notification); };
    }
};

class DistributedNotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the tests need a session bus";
    }
    void TearDown() override
    {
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
        const auto token = center.addObserver(name, QString(), marker.callback());
        center.postNotification(name);
        const bool arrived = waitUntil([&] { return !marker.notifications.isEmpty(); });
        center.removeObserver(token);
        return arrived;
    }

    DistributedNotificationCenter& center = DistributedNotificationCenter::defaultCenter();
    QList<DistributedNotificationCenter::ObserverToken> tokens;
};

} // namespace

TEST_F(DistributedNotificationCenterTest, AnotherProcessHearsAndAnswers)
{
    Heard ready, pong, bye;
    observe(kReadyName, QString(), &ready);
    observe(kPongName, QString(), &pong);
    observe(kByeName, QString(), &bye);

    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedChannels);
    peer.start(QString::fromLatin1(QV_NOTIFICATION_PEER), {});
    ASSERT_TRUE(peer.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return !ready.notifications.isEmpty(); })) << "the peer never said ready";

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
    expected.insert(QStringLiteral("peerPid"), answer.userInfo.value("peerPid"));
    EXPECT_EQ(answer.userInfo, expected);
    EXPECT_NE(answer.userInfo.value("peerPid").toLongLong(), QCoreApplication::applicationPid());

    // A plain-name notification: no object, no user info.
    ASSERT_TRUE(center.postNotification(kQuitName).isNull());
    ASSERT_TRUE(waitUntil([&] { return !bye.notifications.isEmpty(); })) << "no bye";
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

    center.postNotification(name, QStringLiteral("qss"), {{QStringLiteral("spaceLimit"), false}});
    center.postNotification(name, QStringLiteral("elsewhere"));
    center.postNotification(name);
    // Nobody is called from inside post().
    EXPECT_TRUE(qssOnly.notifications.isEmpty());
    ASSERT_TRUE(settle());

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
    ASSERT_TRUE(settle());
    center.removeObserver(token);
    center.postNotification(name);
    ASSERT_TRUE(settle());
    EXPECT_EQ(heard.notifications.size(), 1);
}

TEST_F(DistributedNotificationCenterTest, ObserverWithAQueueIsCalledOnIt)
{
    platform::DispatchQueue queue(QStringLiteral("com.veltranic.test.observer-queue"));
    const QString name = QStringLiteral("com.veltranic.test.queued");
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
    center.removeObserver(tokens.takeLast());
}

TEST_F(DistributedNotificationCenterTest, UserInfoThatCannotCrossIsRefused)
{
    const platform::Error error = center.postNotification(QStringLiteral("com.veltranic.test.bad"), QString(),
                                                          {{QStringLiteral("point"), QPoint(1, 2)}});
    EXPECT_FALSE(error.isNull());
}
