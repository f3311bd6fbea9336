/*
 * Checks that a question to PolkitAuthority travels over D-Bus to the authority with the right
 * subject and action, and that its answer comes back unchanged. ask() makes a new PolkitAuthority
 * for each question and turns its callback into a return value. The fake answers from what it was
 * told to allow and records what it was asked, so it has to be registered before ask() can return
 * true.
 */
#include "clone/service/PolkitAuthority.h"

#include "clone/service/tests/FakePolkitAuthority.h"
#include "interfaces/CloneServiceContract.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <optional>

using qvclone::service::PolkitAuthority;
using qvclone::service::test::FakePolkitAuthority;

namespace {

constexpr int kWaitMs = 10000;

// Asks the authority on the test's private bus and waits for its decision.
std::optional<bool> ask(const QString& peer, const QString& action)
{
    PolkitAuthority authority(QDBusConnection::sessionBus());
    std::optional<bool> decision;
    authority.checkAuthorization(peer, action, [&](bool authorised) { decision = authorised; });
    QDeadlineTimer deadline(kWaitMs);
    // The reply is delivered by this thread's event loop, so the loop has to run for the callback
    // to be called.
    while (!decision && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Still empty after a timeout, which equals neither true nor false: a missing answer fails the
    // test and is not taken for a refusal.
    return decision;
}

} // namespace

TEST(PolkitAuthority, AsksAboutTheCallingPeerAndFollowsTheAnswer)
{
    FakePolkitAuthority fake;
    ASSERT_TRUE(fake.isRegistered());
    fake.allow(kCloneActionClone);
    const QString peer = QStringLiteral(":1.4242");

    EXPECT_EQ(ask(peer, kCloneActionClone), std::optional<bool>(true));
    EXPECT_EQ(fake.lastSubjectKind, "system-bus-name");
    EXPECT_EQ(fake.lastSubjectName, peer);
    EXPECT_EQ(fake.lastAction, kCloneActionClone);

    EXPECT_EQ(ask(peer, kCloneActionErase), std::optional<bool>(false));
    fake.refuseEverything();
    EXPECT_EQ(ask(peer, kCloneActionClone), std::optional<bool>(false));
}

TEST(PolkitAuthority, WithoutAnAuthorityOrAPeerEverythingIsRefused)
{
    // Asked before the fake is created, so no authority answers on the bus. The order of these
    // lines matters.
    EXPECT_EQ(ask(QStringLiteral(":1.4242"), kCloneActionClone), std::optional<bool>(false));
    FakePolkitAuthority fake;
    fake.allow(kCloneActionClone);
    EXPECT_EQ(ask(QString(), kCloneActionClone), std::optional<bool>(false));
    // The empty peer was refused although the action is allowed, and without a question being
    // sent.
    EXPECT_EQ(fake.calls, 0);
}
