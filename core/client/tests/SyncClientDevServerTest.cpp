// Change polling with a cursor against the local stand-in service.
#include "core/client/QVSyncClient.h"
#include "core/client/tests/RecordingClientDelegate.h"
#include "core/net/QVCurlTransport.h"
#include "core/server/QSSRemoteServer.h"
#include "core/snapshot/FileAttributeKeys.h"
#include "devserver/testsupport/SuiteServer.h"

#include <gtest/gtest.h>

namespace {

using devserver::testing::DevServerProcess;
using devserver::testing::SuiteServer;

// Unlike the 30 that the delay test starts with, so finding 120 there shows that the poll wrote
// the server's value.
constexpr int kNextRequestDelay = 120;

// One server process serves the whole suite, while each test gets its own connection, delegate and
// client. Tests change the server directly through the connection and then let the client find the
// change by polling.
class ChangePollingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        DevServerProcess::Options options;
        options.nextRequestDelaySeconds = kNextRequestDelay;
        devServer.start(options);
    }

    static void TearDownTestSuite()
    {
        devServer.stop();
    }

    // A server that failed to start is noticed here: a fatal failure in SetUp keeps the test body
    // from running against it.
    void SetUp() override
    {
        ASSERT_TRUE(devServer.error().isEmpty()) << qPrintable(devServer.error());
        ASSERT_TRUE(devServer->resetHooks());
        server = QSSRemoteServer::initWithAPIURL(devServer->baseUrl(), {}, devServer->userName(),
                                                 devServer->password(), {}, {});
        client = std::make_unique<QVSyncClient>(server, QString(), false, true);
        client->setDelegate(&delegate);
    }

    // Puts type and path in one string, in list order, so a comparison checks the order of the
    // changes too.
    QStringList pathsOf(const QVariantList& updates) const
    {
        QStringList paths;
        for (const QVariant& update : updates)
            paths.append(update.toMap().value("type").toString() + " " + update.toMap().value("path").toString());
        return paths;
    }

    static inline SuiteServer devServer;
    std::shared_ptr<QSSRemoteServer> server;
    // Declared before the client, which is given a pointer to it: members are destroyed in reverse
    // order, so the client goes first.
    RecordingClientDelegate delegate;
    std::unique_ptr<QVSyncClient> client;
};

// The delegate has no cached snapshot here, so the tree has to come from the server. The folder
// made before the load is part of that tree, and only those made after it arrive as changes.
TEST_F(ChangePollingTest, FirstLoadFetchesCursorAndSnapshotThenChangesArriveByCursor)
{
    ASSERT_TRUE(server->mkdir("/before", true));
    // The checks follow without waiting, so the load has to be done when this returns.
    client->scheduleSync(nullptr);
    const qint32 firstCursor = client->lastUpdateCursor();
    EXPECT_GT(firstCursor, 0);
    EXPECT_FALSE(client->attributesOfItemAtPath("/before").isEmpty());
    EXPECT_EQ(delegate.cachedWithCursor, QList<qint32>{firstCursor});
    EXPECT_EQ(delegate.currentStatuses,
              (QStringList{"syncStatusLoadingRemoteSnapshot", "syncStatusRetrivingRemoteSnapshot"}));
    ASSERT_EQ(delegate.remoteChanges.size(), 1);
    // The first load is announced with an empty list. It counts as one notice, which is why the
    // first poll with changes brings the number to 2.
    EXPECT_TRUE(delegate.remoteChanges.first().isEmpty());

    ASSERT_TRUE(server->mkdir("/made", true));
    ASSERT_TRUE(server->mkdir("/made/inner", true));
    client->checkForRemoteSnapshotUpdates(false);
    ASSERT_EQ(delegate.remoteChanges.size(), 2);
    // The parent comes before the folder inside it.
    EXPECT_EQ(pathsOf(delegate.remoteChanges.last()), (QStringList{"mkdir /made", "mkdir /made/inner"}));
    EXPECT_GT(client->lastUpdateCursor(), firstCursor);
    EXPECT_FALSE(client->attributesOfItemAtPath("/made/inner").isEmpty());
    EXPECT_EQ(delegate.cachedWithCursor.last(), client->lastUpdateCursor());

    // Nothing new: no notice, the cursor stays.
    const qint32 cursor = client->lastUpdateCursor();
    client->checkForRemoteSnapshotUpdates(false);
    EXPECT_EQ(delegate.remoteChanges.size(), 2);
    EXPECT_EQ(client->lastUpdateCursor(), cursor);
}

// The server reports a folder whose time changed as an "update"; the folder
// keeps what it holds in the client's view.
TEST_F(ChangePollingTest, AFolderUpdateKeepsTheFolderContents)
{
    ASSERT_TRUE(server->mkdir("/kept/inner", true));
    client->scheduleSync(nullptr);
    // Whole seconds, so the comparison at the end does not hang on a fraction surviving the way to
    // the server and back.
    const QDateTime later = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    ASSERT_TRUE(server->setAttributesOfItemAtPathError({{NSFileModificationDate, later}}, "/kept", nullptr));
    client->checkForRemoteSnapshotUpdates(false);
    // One notice from the load and one from the poll.
    ASSERT_EQ(delegate.remoteChanges.size(), 2);
    EXPECT_EQ(pathsOf(delegate.remoteChanges.last()), QStringList{"update /kept"});
    EXPECT_FALSE(client->attributesOfItemAtPath("/kept/inner").isEmpty()) << "the folder lost its contents";
    EXPECT_EQ(client->attributesOfItemAtPath("/kept").value(NSFileModificationDate).toDateTime(), later);
}

// Calls the poll directly, with no load before it: cursor 0 goes in and the server's cursor comes
// out through the same pointer.
TEST_F(ChangePollingTest, APollReportsTheServersNextRequestDelay)
{
    qint32 cursor = 0;
    qint64 delay = 30;
    client->getUpdatesFromLastCursor(&cursor, &delay);
    EXPECT_GT(cursor, 0);
    EXPECT_EQ(delay, kNextRequestDelay);
}

// The failed poll must leave the cursor alone, so that the next one asks from the same place. The
// later poll lifts the suspension by itself, with no new scheduleSync between.
TEST_F(ChangePollingTest, MaintenanceSuspendsUntilAPollSucceeds)
{
    client->scheduleSync(nullptr);
    const qint32 cursor = client->lastUpdateCursor();
    ASSERT_TRUE(devServer->setMaintenance(true));
    client->checkForRemoteSnapshotUpdates(false);
    EXPECT_TRUE(client->isSuspended());
    EXPECT_EQ(client->lastUpdateCursor(), cursor);
    ASSERT_TRUE(devServer->setMaintenance(false));
    client->checkForRemoteSnapshotUpdates(false);
    EXPECT_FALSE(client->isSuspended());
}

// The third constructor argument turns backup mode on. The result is then no list at all, rather
// than an empty one, and the 7 passed in as cursor comes back unchanged.
TEST_F(ChangePollingTest, BackupModeNeverPolls)
{
    auto backup = std::make_unique<QVSyncClient>(server, QString(), true, true);
    qint32 cursor = 7;
    EXPECT_FALSE(backup->getUpdatesFromLastCursor(&cursor, nullptr).has_value());
    EXPECT_EQ(cursor, 7);
}

} // namespace
