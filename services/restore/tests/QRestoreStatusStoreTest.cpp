/*
 * Feeds statuses and info entries straight into the status store, with no engine or service
 * running, and compares what comes back. One test covers a scanning entry that outranks the
 * reported status until it is removed. The other covers a status reported during a pause, which is
 * held as the one to return to.
 */
#include "services/restore/QRestoreStatusStore.h"

#include "interfaces/BackupContract.h"

#include <gtest/gtest.h>

using namespace qbackupstatus;

TEST(QRestoreStatusStore, ScanningFormWhileAWorkingPathIsLeftWithCountsOfListedRoots)
{
    QRestoreStatusStore store;
    store.setStatus(qbackupdStatusStarted);
    store.replaceBackupInfo(QVariantMap{{"working_path", "/r"}, {"/r", QVariantMap{{"files", 3}}}}, qbackupdStatusScanning);
    // Twelve calls for a listed root give a scanned count of 12 beside the entry's own "files";
    // the unlisted path adds nothing.
    for (int i = 0; i < 12; ++i)
        store.willSnapshotFileAtPath("/r");
    store.willSnapshotFileAtPath("/unlisted");
    store.setQbackupStatus(qbackupdStatusUploading);
    const QVariantMap reply = store.statusReply();
    EXPECT_EQ(reply.value("status"), qbackupdStatusScanning) << "a working path outlasts the engine's later status";
    EXPECT_FALSE(reply.contains("backup_sets"));
    const QVariantMap scanning = reply.value("info").toMap().value(qbackupdStatusScanning).toMap();
    EXPECT_EQ(scanning.value("/r").toMap(), (QVariantMap{{"files", 3}, {"scanned", qint64(12)}}));
    EXPECT_FALSE(scanning.contains("/unlisted"));

    // Dropping the entry drops the working path too, so the uploading status kept meanwhile shows.
    store.replaceBackupInfo(std::nullopt, qbackupdStatusScanning);
    EXPECT_EQ(store.statusReply(), (QVariantMap{{"status", qbackupdStatusUploading}, {"info", QVariantMap()}}));
    EXPECT_FALSE(store.getBackupInfo(qbackupdStatusScanning));
}

TEST(QRestoreStatusStore, AReportDuringAPauseIsKeptForAfterIt)
{
    QRestoreStatusStore store;
    EXPECT_EQ(store.statusReply(), (QVariantMap{{"status", QString()}, {"info", QVariantMap()}}));
    store.setStatus(qbackupdStatusPause);
    store.setQbackupStatus(qbackupdStatusDownloading);
    EXPECT_EQ(store.status(), qbackupdStatusPause);
    EXPECT_EQ(store.statusBeforePause(), qbackupdStatusDownloading);
    // No status is named, so the entry goes under the current one, the pause.
    store.replaceBackupInfo(QVariantMap{{"k", 1}});
    EXPECT_EQ(store.getBackupInfo(qbackupdStatusPause), (QVariantMap{{"k", 1}}));
    store.replaceBackupInfo(QVariantMap{{"wrong", 1}}, qbackupdStatusScanning);
    store.replaceBackupInfo(QVariantMap(), qbackupdStatusPause);
    EXPECT_FALSE(store.getBackupInfo(qbackupdStatusPause)) << "the engine clears an entry with an empty one";
}
