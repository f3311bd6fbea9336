/*
 * Runs the real bus client and event relay against a fake service on the session bus. Questions
 * are answered synchronously, while starts and events travel without a reply, so the tests wait
 * for those to arrive. Each test that needs the service creates its own host, whose lifetime
 * decides whether the service can be reached.
 */
#include "agents/clone-common/BusCloneService.h"
#include "agents/clone-common/CloneEvents.h"

#include "FakeCloneService.h"

#include "interfaces/CloneServiceContract.h"
#include "interfaces/Notifications.h"
#include "platform/bus/DistributedNotificationCenter.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(CloneBus, TheClientSpeaksTheServicesInterface)
{
    FakeCloneServiceHost host;
    ASSERT_TRUE(host.started());
    BusCloneService client(QDBusConnection::sessionBus());
    // Comparing the optional itself also proves that an answer came, since an empty optional does
    // not equal false. The empty map below works the same way.
    EXPECT_EQ(client.isExecuting(), false);
    EXPECT_EQ(client.currentCloneInfo(), QVariantMap());
    host.service().setRunning(QStringLiteral("Nightly"));
    EXPECT_EQ(client.isExecuting(), true);
    EXPECT_EQ(client.currentCloneInfo(), (QVariantMap{{kCloneInfoTaskName, QStringLiteral("Nightly")}}));

    const QVariantMap options{{kCloneOptionSourceUuid, QStringLiteral("1111")},
                              {kCloneOptionTargetUuid, QStringLiteral("2222")},
                              {kCloneOptionIncremental, true},
                              {kCloneOptionTaskName, QStringLiteral("Nightly")}};
    ASSERT_TRUE(client.startCloneWithOptions(options));
    // The start request has no reply, so success in sending does not mean the fake has it yet. The
    // wait polls the fake's record until the request shows up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.service().starts().isEmpty(); }));
    EXPECT_EQ(host.service().starts().first(), options);
}

TEST(CloneBus, AServiceThatIsNotThereAnswersNothing)
{
    // No host exists in this test, so nothing here serves the name. The answers must be empty, not
    // false or an empty map.
    BusCloneService client(QDBusConnection::sessionBus());
    EXPECT_FALSE(client.isExecuting().has_value());
    EXPECT_FALSE(client.currentCloneInfo().has_value());
}

TEST(CloneBus, EventsComeFromTheServicesSignalsAndFromAPostedStop)
{
    FakeCloneServiceHost host;
    ASSERT_TRUE(host.started());
    platform::DistributedNotificationCenter center(QDBusConnection::sessionBus());
    // The relay must be subscribed before anything is emitted, as bus signals are not kept for
    // late listeners.
    CloneEvents events(QDBusConnection::sessionBus(), center);
    QSignalSpy completed(&events, &CloneEvents::completed);
    QSignalSpy stopped(&events, &CloneEvents::stopped);

    const QVariantMap done{{kCloneKeyTaskName, QStringLiteral("Nightly")}, {kCloneKeyTargetUuid, QStringLiteral("3333")}};
    host.service().emitSignal(kCloneCompletedSignal, done);
    ASSERT_TRUE(completed.wait());
    EXPECT_EQ(completed.first().first().toMap(), done);

    // This map has no source or target name, and it must arrive unchanged through the posted
    // route.
    const QVariantMap missing{{kCloneKeyIncremental, true}, {kCloneKeyTaskName, QStringLiteral("Nightly")}};
    // A null result means the notification was posted without an error.
    ASSERT_TRUE(center.postNotification(sharednotifications::kCloneStopped, CloneEvents::kPostedObject, missing).isNull());
    ASSERT_TRUE(stopped.wait());
    EXPECT_EQ(stopped.first().first().toMap(), missing);
}

} // namespace
