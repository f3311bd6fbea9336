// The status line worded as the tray's pane words it, and only the pass's own
// session counted.
#include "app/statusline/BackupStatusLine.h"

#include "app/backup/BackupStatusViewState.h"

#include <gtest/gtest.h>

namespace {

using backupstatusline::LastSession;

// The path serves as both the completed path and the only backup set, so completedSetOf gives it
// back either as the matching set or as its fallback.
QVariantMap completedReply(const QString& at, const QString& path = QStringLiteral("/home/u/Pictures"))
{
    return {{QStringLiteral("status"), backupstatus::kBackupCompleted},
            {QStringLiteral("info"), QVariantMap{{backupstatus::kBackupCompleted,
                                                  QVariantMap{{QStringLiteral("at"), at}, {QStringLiteral("path"), path}}}}},
            {QStringLiteral("backup_sets"), QStringList{path}}};
}

// The date is the one used in the replies below, so only the time of day decides whether a session
// matches.
QDateTime at(int hour, int minute, int second = 0) { return QDateTime(QDate(2026, 12, 1), QTime(hour, minute, second)); }

TEST(BackupStatusLine, ACompletedPassSaysWhenAndHowManyFilesItSent)
{
    const QString completed = headlineForView(BackupStatusView::BackupCompleted);
    // The pass ends at 14:02:07 in all four cases. The first session has the same second and the
    // next is 2 seconds later, both inside the 60-second window. The one at 09:15 is 17227 seconds
    // early, so its 40 files must not appear and the line reads as it does with no session at all.
    const struct {
        const char* name;
        std::optional<LastSession> session;
        QString expected;
    } cases[] = {
        {"its session", LastSession{at(14, 2, 7), 21}, completed + " at 14:02 — 21 files"},
        {"one file", LastSession{at(14, 2, 9), 1}, completed + " at 14:02 — 1 file"},
        {"an older session", LastSession{at(9, 15), 40}, completed + " at 14:02 — no new files"},
        {"no session", std::nullopt, completed + " at 14:02 — no new files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(backupstatusline::lineFor(completedReply(QStringLiteral("2026-12-01 14:02:07")), c.session), c.expected);
    }
    // An empty time does not parse, so the line stops at the headline, without a separator or a
    // file count.
    EXPECT_EQ(backupstatusline::lineFor(completedReply(QString()), std::nullopt), completed) << "no time given";
    EXPECT_EQ(backupstatusline::completedSetOf(completedReply(QStringLiteral("2026-12-01 14:02:07"))),
              QStringLiteral("/home/u/Pictures"));
    // After a transfer that a file-system event started, its file is named: its set is looked up.
    QVariantMap afterAnEvent = completedReply(QStringLiteral("2026-12-01 14:02:07"), QStringLiteral("/home/u/Pictures/new.jpg"));
    // Both sets contain the file, and the wider one is listed first, so taking the first match
    // instead of the longest would fail here.
    afterAnEvent.insert(QStringLiteral("backup_sets"), QStringList{QStringLiteral("/home/u"), QStringLiteral("/home/u/Pictures")});
    EXPECT_EQ(backupstatusline::completedSetOf(afterAnEvent), QStringLiteral("/home/u/Pictures"));
}

TEST(BackupStatusLine, OtherStatusesAreTheirHeadlineNeverTheirKey)
{
    // Each status is paired with the view whose headline must open its line. An unknown key and an
    // empty one both have to end at NotReady.
    const struct {
        QString status;
        BackupStatusView view;
    } cases[] = {
        {backupstatus::kIdle, BackupStatusView::FirstBackup},
        {backupstatus::kPause, BackupStatusView::Pause},
        {backupstatus::kBackupIncomplete, BackupStatusView::Warning},
        {backupstatus::kServerUnreachable, BackupStatusView::Warning},
        {backupstatus::kBootstrapping, BackupStatusView::Bootstrapping},
        {QStringLiteral("somethingUnknown"), BackupStatusView::NotReady},
        {QString(), BackupStatusView::NotReady},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        // The reply holds a status and no info map, which lineFor must cope with. Only the start
        // is compared, because a view may add a detail after its headline.
        const QString line = backupstatusline::lineFor({{QStringLiteral("status"), c.status}}, std::nullopt);
        EXPECT_TRUE(line.startsWith(headlineForView(c.view))) << line.toStdString();
        // The check on the start would still pass if a key followed the separator, so the whole
        // line is searched as well.
        EXPECT_FALSE(line.contains(QStringLiteral("qbackupd"))) << line.toStdString();
    }
    // A status other than completed names no set, and the caller then skips the session lookup.
    EXPECT_TRUE(backupstatusline::completedSetOf({{QStringLiteral("status"), backupstatus::kIdle}}).isEmpty());
}

// A pause says what holds the backup as the service names it, and says
// nothing of the cloud, which this line knows nothing of.
TEST(BackupStatusLine, APauseSaysWhatHoldsTheBackup)
{
    const QString paused = headlineForView(BackupStatusView::Pause);
    // The holds are nested under the pause status's own entry in info, the same shape the
    // completed reply uses for its time and path.
    const QVariantMap heldByPreferences{
        {QStringLiteral("status"), backupstatus::kPause},
        {QStringLiteral("info"), QVariantMap{{backupstatus::kPause, QVariantMap{{qbackupstatus::kHoldsKey,
                                                                               QStringList{qbackupstatus::kHoldPreferences}}}}}}};
    EXPECT_EQ(backupstatusline::lineFor(heldByPreferences, std::nullopt),
              paused + QStringLiteral(" — The preferences window is open"));
    // With no hold named there is no detail, so the line must equal the headline exactly, with no
    // separator left hanging.
    EXPECT_EQ(backupstatusline::lineFor({{QStringLiteral("status"), backupstatus::kPause}}, std::nullopt), paused);
}

TEST(BackupStatusLine, SyncStatusesInPlainWords)
{
    EXPECT_EQ(backupstatusline::syncLineFor(QStringLiteral("syncStatusCompleted")), QStringLiteral("Sync: up to date"));
    EXPECT_EQ(backupstatusline::syncLineFor(QStringLiteral("syncStatusUploading")), QStringLiteral("Sync: uploading"));
    // The empty key is what the program passes on when the sync service is not on the bus and the
    // reply is an empty map.
    EXPECT_EQ(backupstatusline::syncLineFor(QString()), QStringLiteral("Sync: waiting for the sync service"));
}

} // namespace
