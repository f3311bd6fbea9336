/*
 * Runs the client against an in-memory service, so no bus is needed. Answers and one-way calls may
 * arrive later, so the tests turn the event loop until a flag or counter changes, with a time
 * limit that makes a lost answer fail the test. A status, a hang or sync paths must be set on the
 * service before the client call that depends on them.
 */
#include "app/backup/QNeoBackupDClient.h"
#include "app/backup/tests/BackupStatusFixtures.h"
#include "app/backup/tests/FakeBackupService.h"
#include "interfaces/BackupContract.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

namespace {

using namespace backupfixtures;

// The service is declared first because the client is built from it. Both share the same object,
// so a test can change its answers or read its counters while the client is using it.
struct ClientFixture {
    std::shared_ptr<FakeBackupService> service = std::make_shared<FakeBackupService>();
    QNeoBackupDClient client{service};

    std::optional<bool> askPaused()
    {
        bool answered = false;
        std::optional<bool> result;
        client.isPaused([&](std::optional<bool> paused) { answered = true; result = paused; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
        return result;
    }
};

TEST(QNeoBackupDClientTest, PausedOnlyForAnExplicitPause)
{
    struct Case {
        const char* name;
        std::optional<QVariantMap> status;
        std::optional<bool> paused;
    };
    // The result has three values. A status without its entry, or no status at all, gives an empty
    // result, which means unknown and must not be read as "not paused". A pause by the scheduler
    // counts as false.
    const Case cases[] = {
        {"paused", pausedByUser(), true},
        {"paused by scheduler", pausedByScheduler(), false},
        {"idle", idle(), false},
        {"not ready", QVariantMap{{QStringLiteral("status"), QStringLiteral("qbackupdStatusNotReady")}}, false},
        {"uploading", uploading(), false},
        {"no status entry", QVariantMap{}, std::nullopt},
        {"no answer", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QNeoBackupDClient::pausedFromStatus(c.status), c.paused) << c.name;
}

// A window's hold goes as the window's own, whatever the service shows: it
// is never sent as the user's pause or resume.
TEST(QNeoBackupDClientTest, AWindowsHoldIsItsOwn)
{
    ClientFixture f;
    // The service already shows a user's pause, the state in which releasing a hold could most
    // easily be mistaken for a resume.
    f.service->setStatus(pausedByUser());
    f.client.holdForWindow(qbackupstatus::kHoldPreferences, true);
    f.client.holdForWindow(qbackupstatus::kHoldPreferences, false);
    // Waits for both calls to arrive; the comparison after it then checks their order too.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.service->windowHolds().size() == 2; }, 10000));
    EXPECT_EQ(f.service->windowHolds(), (QStringList{QStringLiteral("hold preferences"),
                                                     QStringLiteral("release preferences")}));
    EXPECT_EQ(f.service->pauses, 0);
    EXPECT_EQ(f.service->resumes, 0);
}

TEST(QNeoBackupDClientTest, AHungServiceNeverHoldsTheEventLoop)
{
    ClientFixture f;
    f.service->setHung(true);
    bool answered = false;
    // Filled beforehand, so that finding it empty later proves the callback delivered an empty
    // status.
    std::optional<QVariantMap> got = QVariantMap{{QStringLiteral("x"), 1}};
    f.client.getBackupStatus([&](const std::optional<QVariantMap>& status) { answered = true; got = status; });
    // The event loop keeps turning while the service says nothing.
    int ticks = 0;
    // Fires every 10 ms on the test's own event loop. If the client blocked that loop while
    // waiting, the count would stay at 0.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);
    // The service stays silent, so the answer has to come from the client giving up by itself
    // within these 20 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 20000));
    EXPECT_GT(ticks, 0);
    EXPECT_FALSE(got.has_value());
    EXPECT_FALSE(f.client.isConnected());
}

TEST(QNeoBackupDClientTest, ConnectsOnceAndFollowsPathAnnouncements)
{
    ClientFixture f;
    f.service->syncPaths = {{QStringLiteral("/home/ann/Documents"), QVariantMap{{QStringLiteral("id"), 1}}}};
    f.client.connect();
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.client.isConnected(); }, 10000));
    f.client.onSyncPathAdded(QStringLiteral("/srv/new"));
    // An empty path is ignored; otherwise the map compared below would also hold an entry with an
    // empty key.
    f.client.onSyncPathAdded(QString());
    f.client.onSyncPathRemoved(QStringLiteral("/home/ann/Documents"));
    // Adding "/srv/new" and removing the Documents path leaves one entry. An announced path is
    // stored with itself as its value, unlike the map the service supplies.
    EXPECT_EQ(f.client.cachedSyncPaths(), (QVariantMap{{QStringLiteral("/srv/new"), QStringLiteral("/srv/new")}}));

    f.client.close();
    // The client counts as disconnected at once, while the service's counter is waited for.
    EXPECT_FALSE(f.client.isConnected());
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.service->closes == 1; }, 10000));
    f.client.close();  // not connected: nothing is sent
    EXPECT_EQ(f.service->closes, 1);
}

TEST(QNeoBackupDClientTest, StatusCallsKeepTheLastAnswerAndChunkSizeDefaultsToZero)
{
    ClientFixture f;
    f.service->setStatus(uploading());
    bool answered = false;
    f.client.getBackupStatusforMenuBar([&](const std::optional<QVariantMap>&) { answered = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
    // The answer remains readable from the client after the callback has finished.
    EXPECT_EQ(f.client.backupStatus(), uploading());

    f.service->setHung(true);
    // An optional, so that an answer of 0 can be told from no answer. The service's own value is
    // 2048000, so 0 can only come from the client.
    std::optional<quint64> chunk;
    f.client.preferredChunkSize([&](quint64 bytes) { chunk = bytes; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return chunk.has_value(); }, 20000));
    EXPECT_EQ(*chunk, 0u);
}

} // namespace
