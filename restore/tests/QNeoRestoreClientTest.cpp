/*
 * Checks how the restore client copes with a service that answers, falls silent and comes back,
 * and what it remembers between calls. The client talks to a scripted service in the same process:
 * a test sets the service's answers, calls the client, then reads the service's counters to see
 * which calls got through. Each test has its own service and client, so counters start afresh and
 * nothing remembered carries over.
 */
#include "restore/QNeoRestoreClient.h"

#include "core/snapshot/DirSnapshot.h"
#include "restore/tests/ScriptedRestoreService.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

class RestoreClient : public ::testing::Test {
protected:
    // Declared before the client, whose initialiser uses it. The test keeps a share of it to
    // change answers while the client is in use.
    std::shared_ptr<ScriptedRestoreService> service = std::make_shared<ScriptedRestoreService>();
    // Short limits, because the tests with a silent service sit through the waits in full.
    QNeoRestoreClient client{service, {50ms, 50ms}};
};

} // namespace

TEST_F(RestoreClient, ASilentServiceEndsEveryWaitAndIsProbedAgainOnTheNextCall)
{
    service->answering = false;
    EXPECT_FALSE(client.connect());
    EXPECT_FALSE(client.getBackupStatus());
    EXPECT_FALSE(client.cacheDir());
    EXPECT_FALSE(client.remoteFileInfo("/known"));
    EXPECT_EQ(client.remoteSnapshot(), nullptr);
    EXPECT_TRUE(client.versionsForFileAtPath("/known", QDateTime::currentDateTimeUtc()).isEmpty());
    EXPECT_FALSE(client.downloadFile("/known", "/tmp"));
    // The download was refused before it reached the service, so it cannot start later on its own.
    EXPECT_EQ(service->downloads, 0);
    EXPECT_FALSE(client.isConnected());

    // The service is back (the bus restarted it): the client carries on.
    service->answering = true;
    EXPECT_TRUE(client.connect());
    EXPECT_TRUE(client.downloadFile("/known", "/tmp"));
    EXPECT_EQ(service->downloads, 1);
}

TEST_F(RestoreClient, TheObserverHearsTheServiceLeaveAndComeBackOnce)
{
    QList<bool> heard;
    // Set before the first connect(), so the first change to connected is heard as well. Of the
    // two calls made in silence only the first is a change, which gives true, false, true and not
    // a second false.
    client.setConnectionObserver([&](bool connected) { heard << connected; });
    ASSERT_TRUE(client.connect());
    service->answering = false;
    client.getBackupStatus();
    client.getBackupStatus();
    service->answering = true;
    client.getBackupStatus();
    EXPECT_EQ(heard, (QList<bool>{true, false, true}));
}

TEST_F(RestoreClient, TheCacheFolderIsAskedForOnceAndTheStatusEveryTime)
{
    EXPECT_EQ(client.cacheDir(), service->cacheFolder);
    EXPECT_EQ(client.cacheDir(), service->cacheFolder);
    EXPECT_EQ(service->cacheDirCalls, 1);
    // Counted from here, since asking for the cache folder may already have asked for the status.
    const int before = service->statusCalls;
    client.getBackupStatus();
    client.getBackupStatus();
    EXPECT_EQ(service->statusCalls, before + 2);
}

TEST_F(RestoreClient, AnUnknownPathHasNoInformation)
{
    EXPECT_EQ(client.remoteFileInfo("/known").value_or(QVariantMap()).value("NSFileSize"), 3);
    EXPECT_FALSE(client.remoteFileInfo("/unknown"));
}

TEST_F(RestoreClient, TheSnapshotIsLoadedOnceAndItsFileRemoved)
{
    QTemporaryDir folder;
    DirSnapshot tree(folder.path());
    service->snapshotFile = folder.filePath("listing");
    ASSERT_TRUE(tree.writeToFile(service->snapshotFile, QStringLiteral("backup")));

    const std::shared_ptr<DirSnapshot> first = client.remoteSnapshot();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(QFile::exists(service->snapshotFile));
    // Compares pointers: the second call hands out the same object, which it must, as the file is
    // gone by now.
    EXPECT_EQ(client.remoteSnapshot(), first);
    EXPECT_EQ(service->snapshotCalls, 1);
}

TEST_F(RestoreClient, AFileThatDoesNotLoadLeavesNoSnapshotAndIsAskedForAgain)
{
    service->snapshotFile = QStringLiteral("/nonexistent/listing");
    EXPECT_EQ(client.remoteSnapshot(), nullptr);
    EXPECT_EQ(client.remoteSnapshot(), nullptr);
    // A failed load is not remembered: two calls, two requests to the service.
    EXPECT_EQ(service->snapshotCalls, 2);
}
