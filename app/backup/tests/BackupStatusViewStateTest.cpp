/*
 * Tests the step from a service status and a context to the texts, buttons and numbers of the
 * status views, with no window or service involved. A test builds a status map, by hand or from
 * the shared fixtures, passes it with a context to backupStatusViewState and compares fields of
 * the returned state. The result is an optional, because a status without a rule gives none. The
 * context carries what is known outside the status, such as the cloud's reachability, the last
 * scan's count and the backup history.
 */
#include "app/backup/BackupStatusViewState.h"
#include "app/backup/tests/BackupStatusFixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace backupfixtures;

// A context with the cloud on and space left, unless the test asks otherwise. The formatter prints
// whole bytes, so the expected text is "1500000000 bytes", free of units and rounding.
BackupStatusContext context(int cloud = 4, bool spaceLimit = false)
{
    BackupStatusContext c;
    c.cloudReachability = cloud;
    c.spaceLimit = spaceLimit;
    c.formatDecimalSize = [](double bytes) { return QStringLiteral("%1 bytes").arg(qint64(bytes)); };
    return c;
}

// A bare status without backup_sets; a test that needs the sets adds them.
QVariantMap status(const char* key, const QVariantMap& info = {})
{
    return {{QStringLiteral("status"), QString::fromLatin1(key)}, {QStringLiteral("info"), info}};
}

TEST(BackupStatusViewStateTest, EachStatusChoosesItsViewAndPauseControls)
{
    struct Case {
        const char* name;
        QVariantMap status;
        BackupStatusView view;
        bool pause;
        bool resume;
        QString secondLine;
    };
    // Retrieving and migrating are separate views with the same second line. A completed backup
    // offers neither button, while both warnings still offer the pause. The scheduler's pause
    // names no hold here and so offers Resume; with its hold named it offers Pause instead, as the
    // table of holds further down shows.
    const Case cases[] = {
        {"not ready", status("qbackupdStatusNotReady"), BackupStatusView::NotReady, false, false,
         QStringLiteral("The backup service is not ready yet")},
        {"idle", idle(), BackupStatusView::FirstBackup, true, false, QString()},
        {"bootstrapping", status("qbackupdStatusBootStrapping"), BackupStatusView::Bootstrapping, false, false,
         QStringLiteral("Starting the backup service")},
        {"started", status("qbackupdStatusStarted"), BackupStatusView::Started, false, false,
         QStringLiteral("The backup service has started")},
        {"retrieving", status("qbackupdStatusRetrivingRemoteSnapshot"), BackupStatusView::RetrivingRemoteSnapshot,
         false, false, QStringLiteral("Retrieving the list of backed-up files")},
        {"migrating", status("qbackupdStatusMigratingRemoteSnapshot"), BackupStatusView::MigratingRemoteSnapshot,
         false, false, QStringLiteral("Retrieving the list of backed-up files")},
        {"scanning", scanning(), BackupStatusView::Scanning, false, false, QString()},
        {"enqueueing", enqueueing(), BackupStatusView::Enqueueing, true, false, QString()},
        {"uploading", uploading(), BackupStatusView::Uploading, true, false, QString()},
        {"paused", pausedByUser(), BackupStatusView::Pause, false, true, QString()},
        // A scheduler's pause is no upload: it shows as paused, not "Backing up".
        {"paused by the scheduler", pausedByScheduler(), BackupStatusView::Pause, false, true, QString()},
        {"completed", completed(), BackupStatusView::BackupCompleted, false, false, QString()},
        {"incomplete", incomplete(), BackupStatusView::Warning, true, false, QString()},
        {"server unreachable", serverUnreachable(), BackupStatusView::Warning, true, false, QString()},
    };
    for (const Case& c : cases) {
        const auto state = backupStatusViewState(c.status, context());
        // Stops here on an empty result, since the lines below dereference it.
        ASSERT_TRUE(state.has_value()) << c.name;
        EXPECT_EQ(state->view, c.view) << c.name;
        EXPECT_EQ(state->showPause, c.pause) << c.name;
        EXPECT_EQ(state->showResume, c.resume) << c.name;
        EXPECT_EQ(state->secondLine, c.secondLine) << c.name;
    }
}

TEST(BackupStatusViewStateTest, StatusesWithoutARuleKeepThePreviousView)
{
    // An unknown name and a map with no status at all are treated alike: no state, rather than a
    // default one that would replace what the views show.
    EXPECT_FALSE(backupStatusViewState(status("qbackupdStatusSomethingNew"), context()).has_value());
    EXPECT_FALSE(backupStatusViewState(QVariantMap(), context()).has_value());
}

TEST(BackupStatusViewStateTest, NewServiceStatesShowAWarningText)
{
    // Only a part of the text is compared; the table in the next test pins the full wording.
    EXPECT_TRUE(backupStatusViewState(incomplete(), context())->detail.contains(QStringLiteral("tried again")));
    EXPECT_TRUE(backupStatusViewState(serverUnreachable(), context())->detail.contains(QStringLiteral("cannot be reached")));
}

// What is left out, and why the server cannot be reached, is said as the service reports it.
TEST(BackupStatusViewStateTest, WarningsSayWhatWasLeftOutAndWhy)
{
    const QString incompleteKey = QStringLiteral("qbackupdStatusBackupIncomplete");
    const QString unreachableKey = QStringLiteral("qbackupdStatusServerUnreachable");
    const QVariantMap oneSetAside{{QStringLiteral("/home/ann/a.txt"), QStringLiteral("not readable")}};
    // The map sorts its keys, so a.txt is the item that the text for two names.
    const QVariantMap twoSetAside{{QStringLiteral("/home/ann/a.txt"), QStringLiteral("not readable")},
                                  {QStringLiteral("/home/ann/b.txt"), QStringLiteral("refused by the server")}};
    struct Case {
        const char* name;
        QString key;
        QVariantMap info;
        QString detail;
    };
    // A failed count above 0 means a retry is coming and wins over items set aside; only at 0 is
    // the left-out item named. One item gives its path and reason, two give the count and the
    // first item. Without a reason, the unreachable text is the general one.
    const Case cases[] = {
        {"waiting for a retry", incompleteKey, {{QStringLiteral("failed"), 2}, {QStringLiteral("set_aside"), oneSetAside}},
         QStringLiteral("Some files could not be backed up; they will be tried again shortly")},
        {"one item left out", incompleteKey, {{QStringLiteral("failed"), 0}, {QStringLiteral("set_aside"), oneSetAside}},
         QStringLiteral("This item could not be backed up: /home/ann/a.txt (not readable)")},
        {"items left out", incompleteKey, {{QStringLiteral("failed"), 0}, {QStringLiteral("set_aside"), twoSetAside}},
         QStringLiteral("2 items could not be backed up, among them /home/ann/a.txt (not readable)")},
        {"untrusted certificate", unreachableKey, {{QStringLiteral("reason"), QStringLiteral("certificate")}},
         QStringLiteral("The backup server's certificate is not trusted; trying again shortly")},
        {"no answer", unreachableKey, {}, QStringLiteral("The backup server cannot be reached; trying again shortly")},
    };
    for (const Case& c : cases) {
        // The details are read from the entry in info that bears the status's own name.
        const QVariantMap status{{QStringLiteral("status"), c.key},
                                 {QStringLiteral("info"), QVariantMap{{c.key, c.info}}}};
        EXPECT_EQ(backupStatusViewState(status, context())->detail, c.detail) << c.name;
    }
}

TEST(BackupStatusViewStateTest, ScanningCountsAFolderWithADotInItsName)
{
    // The folder is found as one whole key although its name has a dot: 1234 files under
    // /home/ann/my.photos.
    const auto state = backupStatusViewState(scanning(), context());
    EXPECT_EQ(state->detail, QStringLiteral("Preparing backup set /home/ann/my.photos"));
    EXPECT_EQ(state->secondDetail, QStringLiteral("Considering 1,234 files for backup"));
    EXPECT_EQ(state->introText, QStringLiteral("Reviewing 1,234 files in /home/ann/my.photos"));
    // The total is kept without the grouping comma, in the form a later context takes it in as
    // snapshotTotal.
    EXPECT_EQ(state->snapshotTotal, QStringLiteral("1234"));
}

TEST(BackupStatusViewStateTest, ScanningWithoutWorkingPathTakesTheOnlyFolder)
{
    // With working_path absent, the single folder in the map is the one being scanned.
    const auto state = backupStatusViewState(
        status("qbackupdStatusScanning",
               {{QStringLiteral("qbackupdStatusScanning"),
                 QVariantMap{{QStringLiteral("/srv/a"), QVariantMap{{QStringLiteral("scanned"), 9}}}}}}),
        context());
    EXPECT_EQ(state->introText, QStringLiteral("Reviewing 9 files in /srv/a"));
}

TEST(BackupStatusViewStateTest, CountsReadAsEnglish)
{
    struct Case {
        QVariantMap status;
        QString text;
    };
    const auto scanned = [](int count) {
        return status("qbackupdStatusScanning",
                      {{QStringLiteral("qbackupdStatusScanning"),
                        QVariantMap{{QStringLiteral("working_path"), QStringLiteral("/d")},
                                    {QStringLiteral("/d"), QVariantMap{{QStringLiteral("scanned"), count}}}}}});
    };
    // The three counts cover the plural for 0, the singular for 1 and the grouping of thousands.
    const Case cases[] = {
        {scanned(0), QStringLiteral("Considering 0 files for backup")},
        {scanned(1), QStringLiteral("Considering 1 file for backup")},
        {scanned(1234567), QStringLiteral("Considering 1,234,567 files for backup")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(backupStatusViewState(c.status, context())->secondDetail, c.text);
    // A comparison right after start-up has no count yet: no blank where it would stand.
    const auto diff = backupStatusViewState(
        status("qbackupdStatusDiff", {{QStringLiteral("qbackupdStatusDiff"), QVariantMap{{QStringLiteral("path"), QStringLiteral("/s")}}}}),
        context());
    // context() sets no snapshotTotal, so the sentence is worded without a number.
    EXPECT_EQ(diff->detail, QStringLiteral("Comparing the files in backup set /s"));
}

TEST(BackupStatusViewStateTest, NothingChosenIsSaidAndTheChoiceOffered)
{
    BackupStatusContext c = context();
    c.nothingSelected = true;
    // Idle and completed are the resting states in which the missing choice replaces the view. The
    // pause button goes too, though idle would otherwise show it.
    for (const QVariantMap& resting : {idle(), completed()}) {
        const auto state = backupStatusViewState(resting, c);
        EXPECT_EQ(state->view, BackupStatusView::NothingSelected);
        EXPECT_EQ(headlineForView(state->view), QStringLiteral("Nothing is being backed up"));
        EXPECT_TRUE(offersFolderChoice(state->view));
        EXPECT_FALSE(state->showPause);
    }
    // Work in progress is shown as it is.
    EXPECT_EQ(backupStatusViewState(uploading(), c)->view, BackupStatusView::Uploading);
    // The same completed status with a choice made keeps its own view.
    EXPECT_EQ(backupStatusViewState(completed(), context())->view, BackupStatusView::BackupCompleted);
}

TEST(BackupStatusViewStateTest, PausedByTheSchedulerSaysSo)
{
    EXPECT_EQ(backupStatusViewState(pausedByScheduler(), context())->pausedReason,
              QStringLiteral("Paused by the backup schedule"));
    EXPECT_EQ(headlineForView(backupStatusViewState(pausedByScheduler(), context())->view),
              QStringLiteral("Backup paused"));
}

TEST(BackupStatusViewStateTest, DiffShowsTheCountOfTheLastScan)
{
    BackupStatusContext c = context();
    // Stands for the count kept from the scan before; the comparison status carries no count of
    // its own. It is grouped for the text and handed on unchanged in the new state.
    c.snapshotTotal = QStringLiteral("1234");
    const auto state = backupStatusViewState(
        status("qbackupdStatusDiff", {{QStringLiteral("qbackupdStatusDiff"), QVariantMap{{QStringLiteral("path"), QStringLiteral("/s")}}}}), c);
    EXPECT_EQ(state->detail, QStringLiteral("Reviewing 1,234 files in backup set /s"));
    EXPECT_EQ(state->snapshotTotal, QStringLiteral("1234"));
}

TEST(BackupStatusViewStateTest, EnqueueingAddsTheFilesOfEveryBackupSet)
{
    // 3 files from Documents and 4 from Pictures make 7. The folder named is the one in the diff
    // entry.
    EXPECT_EQ(backupStatusViewState(enqueueing(), context())->detail,
              QStringLiteral("Preparing 7 files in /home/ann/Documents for upload"));
}

TEST(BackupStatusViewStateTest, UploadingShowsSizeCountsPercentageAndSetPosition)
{
    // uploaded is 3 and the queue holds 3 + 4 = 7, so the bar runs to 7 and stands at 3, and the
    // share is 3 / 7 = 42.857%, shown as 42.86%. The files being sent belong to Pictures, the
    // second of the two backup sets, hence 2 of 2.
    const auto state = backupStatusViewState(uploading(), context());
    EXPECT_EQ(state->backupSizeText, QStringLiteral("Size of this backup session: 1500000000 bytes"));
    EXPECT_EQ(state->advancingText, QStringLiteral("Number of files being sent to the cloud: 3 of 7"));
    EXPECT_EQ(state->progressMaximum, 7);
    EXPECT_EQ(state->progressValue, 3);
    EXPECT_EQ(state->percentageText, QStringLiteral("42.86%"));
    EXPECT_EQ(state->introPercentageText, QStringLiteral("Backup session 42.86% complete"));
    EXPECT_EQ(state->uploadingPath, QStringLiteral("/home/ann/Pictures"));
    EXPECT_EQ(state->backupSetCountText, QStringLiteral("Backup Set: 2 of 2"));
    EXPECT_TRUE(state->showUploads);
    EXPECT_EQ(state->uploads.size(), 3);
}

TEST(BackupStatusViewStateTest, UploadingWithoutQueueInformationShowsNoMadeUpNumbers)
{
    // No enqueueing entry means no total. The 7 files sent are shown alone, and the percentage
    // stays empty because there is nothing to divide by.
    const auto state = backupStatusViewState(
        status("qbackupdStatusUploading",
               {{QStringLiteral("qbackupdStatusUploading"),
                 QVariantMap{{QStringLiteral("diffSize"), 5000}, {QStringLiteral("uploaded"), 7}}}}),
        context());
    EXPECT_EQ(state->advancingText, QStringLiteral("Number of files being sent to the cloud: 7"));
    EXPECT_TRUE(state->percentageText.isEmpty());
    EXPECT_TRUE(state->introPercentageText.isEmpty());
    EXPECT_EQ(state->progressMaximum, 0);  // a busy bar
    EXPECT_TRUE(state->showProgress);
}

TEST(BackupStatusViewStateTest, UploadingWithNothingToSendShowsCompleted)
{
    // A diffSize of 0 says the session has nothing to send, so the upload status is turned into a
    // completed view.
    const auto state = backupStatusViewState(
        status("qbackupdStatusUploading", {{QStringLiteral("qbackupdStatusUploading"),
                                            QVariantMap{{QStringLiteral("diffSize"), 0}}}}),
        context());
    EXPECT_EQ(state->view, BackupStatusView::BackupCompleted);
}

// The holds sit in the entry of the given status, so the user's pause and the scheduler's pause
// can each carry their own list.
QVariantMap pausedWithHolds(const QString& key, const QStringList& holds)
{
    return {{QStringLiteral("status"), key},
            {QStringLiteral("info"), QVariantMap{{key, QVariantMap{{qbackupstatus::kHoldsKey, holds}}}}}};
}

// The reason is the first hold the service names; without them, only what is
// known here, and a cloud not known to be off is never called unreachable.
TEST(BackupStatusViewStateTest, PausedReasonSaysWhatHoldsTheBackup)
{
    using namespace qbackupstatus;
    const QString pause = qbackupdStatusPause;
    // The cloud's state is not known; this must not be read as 0, which means unreachable.
    constexpr int unknown = -1;
    // Named holds decide first. The first one gives the reason, so restore with space limit reads
    // as restore, and space limit stays the reason even with the cloud at 0. Resume is offered
    // when the user's hold is in the list, Pause when only other holds are. With no holds named,
    // the context gives the reason: 0 unreachable, 1 maintenance, or 4 with the space limit
    // reached; -1 gives none, and Resume is offered.
    const struct {
        const char* name;
        QVariantMap status;
        BackupStatusContext context;
        const char* reason;
        bool pause;
        bool resume;
    } cases[] = {
        {"preferences", pausedWithHolds(pause, {kHoldPreferences}), context(unknown), "The preferences window is open", true, false},
        {"preferences, cloud off", pausedWithHolds(pause, {kHoldPreferences}), context(0), "The preferences window is open", true, false},
        {"restore", pausedWithHolds(pause, {kHoldRestore, kHoldSpaceLimit}), context(), "The restore application is open", true, false},
        {"the user's and a window's", pausedWithHolds(pause, {kHoldUser, kHoldPreferences}), context(), "", false, true},
        {"scheduler", pausedWithHolds(qbackupdStatusPauseByScheduler, {kHoldScheduler}), context(), "Paused by the backup schedule", true, false},
        {"maintenance", pausedWithHolds(pause, {kHoldMaintenance, kHoldSpaceLimit}), context(), "Cloud services in maintenance", true, false},
        {"space limit", pausedWithHolds(pause, {kHoldSpaceLimit}), context(0), "Storage limit reached", true, false},
        {"unnamed, cloud not known", pausedByUser(), context(unknown), "", false, true},
        {"unnamed, cloud off", pausedByUser(), context(0), "Cloud services are currently unreachable", false, true},
        {"unnamed, maintenance", pausedByUser(), context(1), "Cloud services in maintenance", false, true},
        {"unnamed, storage full", pausedByUser(), context(4, true), "Storage limit reached", false, true},
        {"unnamed, cloud on", pausedByUser(), context(4), "", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = backupStatusViewState(c.status, c.context);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->view, BackupStatusView::Pause);
        EXPECT_EQ(state->pausedReason, QString::fromUtf8(c.reason));
        EXPECT_EQ(state->showPause, c.pause);
        EXPECT_EQ(state->showResume, c.resume);
    }
}

TEST(BackupStatusViewStateTest, CompletedCountsTheSetsWithHistory)
{
    BackupStatusContext c = context();
    c.lastCompletedPath = QStringLiteral("/b");
    c.lastCompletedDate = QDateTime(QDate(2024, 3, 5), QTime(10, 0));
    // /a and /b have a history and /c has none: 2 of 3.
    c.hasHistoryFor = [](const QString& path) { return path != QStringLiteral("/c"); };
    QVariantMap s = status("qbackupdStatusBackupCompleted");
    s.insert(QStringLiteral("backup_sets"), QStringList{QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")});
    const auto state = backupStatusViewState(s, c);
    EXPECT_EQ(state->completedSetText, QStringLiteral("Backup Set: 2 of 3"));
    EXPECT_EQ(state->completedDateText, QStringLiteral("Mar 5, 2024"));

    // Without a last completed backup in the context, both texts stay empty instead of showing a
    // zero count or an invalid date.
    const auto empty = backupStatusViewState(s, context());
    EXPECT_TRUE(empty->completedSetText.isEmpty());
    EXPECT_TRUE(empty->completedDateText.isEmpty());
}

TEST(BackupStatusViewStateTest, LevelTextsOutsideTheTableShowTheFirst)
{
    EXPECT_EQ(startupLevelText(3), QStringLiteral("Retrieving your account information"));
    EXPECT_EQ(startupLevelText(11), QStringLiteral("Start-up completed"));
    // 11 still has a text, while 12 is already outside the table. Such levels give an empty text,
    // not that of a neighbouring level.
    for (int level : {-1, 12, 100, 101})
        EXPECT_EQ(startupLevelText(level), QString()) << level;
    // The level's text becomes the intro text of a not-ready view, for the time before the service
    // answers.
    EXPECT_EQ(startupLevelViewState(10).introText, QStringLiteral("Starting the background services"));
    EXPECT_EQ(startupLevelViewState(10).view, BackupStatusView::NotReady);
}

} // namespace
