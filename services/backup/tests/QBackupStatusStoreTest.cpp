/*
 * Checks how the status store turns a status, info maps filed under a status, and a list of backup
 * sets into the replies that clients get. The setters feed one store object, and statusReply,
 * menuBarReply and getBackupInfo read it back. A scan is tracked beside the plain status: while it
 * runs, statusReply names scanning and the menu bar keeps the plain status.
 */
#include "interfaces/BackupContract.h"
#include "services/backup/QBackupStatusStore.h"

#include <gtest/gtest.h>

using namespace qbackupstatus;

TEST(QBackupStatusStore, ReplyHasExactlyThreeKeysAndAnEmptyInfoAtFirst)
{
    QBackupStatusStore store;
    store.setStatus(qbackupdStatusIdle);
    const QVariantMap reply = store.statusReply();
    EXPECT_EQ(reply.keys(), (QStringList{"backup_sets", "info", "status"}));
    EXPECT_EQ(reply.value("status").toString(), qbackupdStatusIdle);
    // An invalid value would also turn into an empty map below, so the type is checked separately.
    EXPECT_EQ(reply.value("info").metaType(), QMetaType::fromType<QVariantMap>());
    EXPECT_TRUE(reply.value("info").toMap().isEmpty());
    EXPECT_EQ(store.menuBarReply(), (QVariantMap{{"status", qbackupdStatusIdle}}));
}

TEST(QBackupStatusStore, AScanUnderWayIsReportedWithLiveCounts)
{
    QBackupStatusStore store;
    store.setStatus(qbackupdStatusUploading);
    // The working path names the folder being scanned, and the entry under that same path is the
    // one that gets the live count. Three files seen turn its 0 into 3, while "kept" passes
    // through unchanged.
    store.replaceBackupInfo({{"working_path", "/A"}, {"/A", QVariantMap{{"scanned", 0}, {"kept", "yes"}}}},
                            qbackupdStatusScanning);
    for (int i = 0; i < 3; ++i)
        store.willSnapshotFileAtPath(QStringLiteral("/A"));
    QVariantMap reply = store.statusReply();
    EXPECT_EQ(reply.value("status").toString(), qbackupdStatusScanning);
    const QVariantMap entry = reply.value("info").toMap().value(qbackupdStatusScanning).toMap().value("/A").toMap();
    EXPECT_EQ(entry.value("scanned").toLongLong(), 3);
    EXPECT_EQ(entry.value("kept").toString(), QStringLiteral("yes"));
    EXPECT_EQ(store.menuBarReply().value("status").toString(), qbackupdStatusUploading);

    // Completion resets the counter; an empty working path ends the scan.
    store.replaceBackupInfo({{"path", "/A"}}, qbackupdStatusBackupCompleted);
    store.replaceBackupInfo({{"working_path", ""}}, qbackupdStatusScanning);
    reply = store.statusReply();
    EXPECT_EQ(reply.value("status").toString(), qbackupdStatusUploading);
    // The last call did not mention "/A", yet its entry is still there, with the count back at 0.
    EXPECT_EQ(reply.value("info").toMap().value(qbackupdStatusScanning).toMap().value("/A").toMap().value("scanned"),
              QVariant(qint64(0)));
}

TEST(QBackupStatusStore, InfosStayUntilRemovedAndSetsAreListedOnce)
{
    QBackupStatusStore store;
    store.setStatus(qbackupdStatusUploading);
    // Filed without naming a status, this is where uploadedCount gets its 5. Info filed afterwards
    // under another status does not disturb it.
    store.replaceBackupInfo({{"uploaded", 5}});
    store.replaceBackupInfo({{"tasks_status", "x"}}, qbackupdStatusBootStrapping);
    EXPECT_EQ(store.uploadedCount(), 5);
    EXPECT_EQ(store.getBackupInfo(qbackupdStatusBootStrapping).value("tasks_status").toString(), QStringLiteral("x"));
    store.removeBackupInfo(qbackupdStatusBootStrapping);
    EXPECT_TRUE(store.getBackupInfo(qbackupdStatusBootStrapping).isEmpty());
    store.addBackupSet(QStringLiteral("/a"));
    store.addBackupSet(QStringLiteral("/b"));
    // Adding a known set again neither repeats it nor changes its place.
    store.addBackupSet(QStringLiteral("/a"));
    EXPECT_EQ(store.statusReply().value("backup_sets").toStringList(), (QStringList{"/a", "/b"}));
}
