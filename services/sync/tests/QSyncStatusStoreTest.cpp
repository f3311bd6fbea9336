/*
 * Drives a QSyncStatusStore directly, without engine or server, and compares its two replies. The
 * status reply folds uploads and downloads into one transfer state and lets a running scan
 * override them, while the menu bar reply gives the plain status, or the pause while one is held.
 * Every test builds its own stores, so nothing carries over between them.
 */
#include "interfaces/SyncContract.h"
#include "services/sync/QSyncStatusStore.h"

#include <gtest/gtest.h>

using namespace qsyncstatus;

namespace {

QString replied(const QSyncStatusStore& store) { return store.syncStatusReply().value("status").toString(); }
QString menuBar(const QSyncStatusStore& store) { return store.menuBarReply().value("status").toString(); }

} // namespace

TEST(QSyncStatusStore, RepliesFoldTransfersAndRunningScans)
{
    struct Case {
        QString status;
        QVariantMap scanning;
        QString reply;
    };
    // With status uploading and working path "/home/u/B" the status reply is scanning, yet the
    // menu bar still says uploading. An empty working path leaves the diff status as it is.
    const Case cases[] = {
        {syncStatusNotReady, {}, syncStatusNotReady},
        {syncStatusUploading, {}, syncStatusTransfer},
        {syncStatusDownloading, {}, syncStatusTransfer},
        {syncStatusCompleted, {}, syncStatusCompleted},
        {syncStatusUploading, {{"working_path", "/home/u/B"}}, syncStatusScanning},
        {syncStatusDiff, {{"working_path", ""}}, syncStatusDiff},   // an ended scan is no scan
    };
    for (const Case& c : cases) {
        QSyncStatusStore store;
        store.setQSyncStatus(c.status);
        store.replaceSyncInfo(c.scanning, syncStatusScanning);
        EXPECT_EQ(replied(store), c.reply) << qPrintable(c.status);
        EXPECT_EQ(menuBar(store), c.status);
    }
}

// Pauses do not nest: two of them end with one resume, and a further resume changes nothing.
TEST(QSyncStatusStore, PauseHoldsTheStatusAndOneResumeRestoresTheLatestReport)
{
    QSyncStatusStore store;
    store.setQSyncStatus(syncStatusStarted);
    store.pause();
    store.pause();
    EXPECT_EQ(menuBar(store), syncStatusPause);
    store.setQSyncStatus(syncStatusUploading);   // the engine reports while paused
    EXPECT_EQ(menuBar(store), syncStatusPause);
    store.resume();
    EXPECT_EQ(menuBar(store), syncStatusUploading);
    store.resume();
    EXPECT_EQ(menuBar(store), syncStatusUploading);
}

TEST(QSyncStatusStore, ScansAreCountedLiveFromTheirStart)
{
    QSyncStatusStore store;
    const QString root = "/home/u/B";
    store.willSnapshotFileAtPath(root);   // no scan of the root started: not counted
    // Names the root as being scanned, with a count of 0. Only the three calls after this count,
    // so the reply says 3 and not 4.
    store.replaceSyncInfo({{"working_path", root}, {root, QVariantMap{{"scanned", 0}}}}, syncStatusScanning);
    for (int i = 0; i < 3; ++i)
        store.willSnapshotFileAtPath(root);
    const QVariantMap info = store.syncStatusReply().value("info").toMap();
    EXPECT_EQ(info.value(syncStatusScanning).toMap().value(root).toMap().value("scanned").toLongLong(), 3);
    EXPECT_EQ(store.getSyncInfo(syncStatusScanning).value(root).toMap().value("scanned").toLongLong(), 0)
        << "the stored information stays as the engine wrote it";
}
