/*
 * Drives the status panel and the intro panel against a fake service and reads the widgets the
 * user would see. A test sets the fake's status and the context values, lets refreshWith run the
 * panel until an answer has arrived, and then checks texts and button visibility by object name.
 * The intro is built on the panel and gets no client of its own, so one refresh updates both. The
 * last test stands apart and measures the column widths of the history table.
 */
#include "app/backup/BackupHistoryModel.h"
#include "app/backup/QNeoBackupDClient.h"
#include "app/backup/QVBackupHistoryViewController.h"
#include "app/backup/QVBackupDNeoController.h"
#include "app/backup/QVBackupNeoStatus.h"
#include "app/backup/QVIntroNeoController.h"
#include "app/backup/tests/BackupStatusFixtures.h"
#include "app/backup/tests/FakeBackupService.h"
#include "interfaces/Notifications.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace {

using namespace backupfixtures;

// The members are built in this order and destroyed in reverse: the context values exist before
// the panel that reads them, the client outlives the panel, and the panel outlives the intro. The
// lambdas capture the fixture's address and read its fields at call time, so a test can change a
// value between two refreshes, but the fixture must not be copied.
struct PanelFixture {
    int level = 11;
    int cloud = 4;
    bool spaceLimit = false;
    bool nothingSelected = false;
    std::shared_ptr<FakeBackupService> service = std::make_shared<FakeBackupService>();
    QNeoBackupDClient client{service};
    QVBackupDNeoController panel{&client,
                                 {[this] { return level; }, [this] { return cloud; }, [this] { return spaceLimit; },
                                  nullptr, nullptr, [this] { return nothingSelected; }}};
    QVIntroNeoController intro{&panel};

    PanelFixture()
    {
        panel.resize(420, 460);
        panel.show();
        intro.show();
    }
    template <typename T = QLabel>
    T* panelChild(const char* name) const { return panel.findChild<T*>(QString::fromLatin1(name)); }
    template <typename T = QLabel>
    T* introChild(const char* name) const { return intro.findChild<T*>(QString::fromLatin1(name)); }
    // A hidden label answers with a marker, so a text left in an invisible label can't pass as
    // shown. isVisible also needs the parents visible, which is why the constructor shows both
    // windows.
    QString shown(QLabel* label) const { return label->isVisible() ? label->text() : QStringLiteral("<hidden>"); }

    // Opens the window and waits for the first answered pass.
    void refreshWith(const std::optional<QVariantMap>& status)
    {
        service->setStatus(status);
        const int before = service->statusCalls;
        bool changed = false;
        auto connection = QObject::connect(&panel, &QVBackupDNeoController::stateChanged, [&changed] { changed = true; });
        // Despite the name, true starts the refreshing and false ends it.
        panel.setPauseRefreshInterfaceWithPauseRefreshInterface(true);
        // Both conditions are needed: the counter proves that the service was asked again, the
        // signal that the panel took over a state. A timeout is a non-fatal failure, so the
        // clean-up below still runs.
        EXPECT_TRUE(QTest::qWaitFor([&] { return changed && service->statusCalls > before; }, 20000));
        panel.setPauseRefreshInterfaceWithPauseRefreshInterface(false);
        // The slot writes to a local variable, so it must be gone before this function returns.
        QObject::disconnect(connection);
    }
};

TEST(BackupPanelTest, FixtureStatesShowTheirViewsAndTexts)
{
    struct Case {
        const char* fixture;
        const char* headline;
        const char* detail;        // panel's main text, "<hidden>" when hidden
        bool pause;
        bool resume;
        bool uploads;
        const char* introText;
    };
    // The pause column is checked twice, for the panel's pause button and for the intro's stop
    // button. The three paused rows share one status and differ in the context values: 4 for the
    // cloud, then 1, then 4 with the space limit reached. The 7 files of the enqueueing row are
    // the 3 and 4 of its two backup sets.
    const Case cases[] = {
        {"idle", "Ready to back up", "<hidden>", true, false, false, "<hidden>"},
        {"scanning", "Looking for changes", "Preparing backup set /home/ann/my.photos", false, false, false,
         "Reviewing 1,234 files in /home/ann/my.photos"},
        {"enqueueing", "Preparing the upload", "Preparing 7 files in /home/ann/Documents for upload", true, false,
         false, "Preparing 7 files in /home/ann/Documents for upload"},
        {"uploading", "Backing up", "<hidden>", true, false, true, "<hidden>"},
        {"paused-by-user", "Backup paused", "<hidden>", false, true, false, "<hidden>"},
        {"maintenance", "Backup paused", "<hidden>", false, true, false, "<hidden>"},
        {"space-limit", "Backup paused", "<hidden>", false, true, false, "<hidden>"},
        {"incomplete", "Backup needs attention",
         "Some files could not be backed up; they will be tried again shortly", true, false, false,
         "Some files could not be backed up; they will be tried again shortly"},
        {"no-service", "Waiting for the backup service", "<hidden>", false, false, false, "Start-up completed"},
    };
    std::map<QString, BackupStatusFixture> fixtures;
    // Looked up by name; a misspelt name makes at() throw instead of testing an empty status.
    for (const BackupStatusFixture& f : backupStatusFixtures())
        fixtures[f.name] = f;
    for (const Case& c : cases) {
        // Each case gets new panels, so no text or view is carried over from the case before.
        PanelFixture f;
        const BackupStatusFixture& fixture = fixtures.at(QString::fromLatin1(c.fixture));
        f.cloud = fixture.cloudReachability;
        f.spaceLimit = fixture.spaceLimit;
        f.refreshWith(fixture.status);
        EXPECT_EQ(f.panelChild("headline")->text(), QString::fromLatin1(c.headline)) << c.fixture;
        EXPECT_EQ(f.shown(f.panelChild("detail")), QString::fromLatin1(c.detail)) << c.fixture;
        EXPECT_EQ(f.panelChild<QPushButton>("buttonPause")->isVisible(), c.pause) << c.fixture;
        EXPECT_EQ(f.panelChild<QPushButton>("buttonResume")->isVisible(), c.resume) << c.fixture;
        EXPECT_EQ(f.panelChild<QListView>("uploadView")->isVisible(), c.uploads) << c.fixture;
        EXPECT_EQ(f.shown(f.introChild("introText")), QString::fromLatin1(c.introText)) << c.fixture;
        EXPECT_EQ(f.introChild<QPushButton>("buttonStopCloud")->isVisible(), c.pause) << c.fixture;
    }
}

TEST(BackupPanelTest, WithNothingChosenThePanelsOfferTheChoice)
{
    PanelFixture f;
    // The service still reports a completed backup; the missing folder choice takes precedence
    // over it.
    f.nothingSelected = true;
    f.refreshWith(completed());
    EXPECT_EQ(f.panelChild("headline")->text(), QStringLiteral("Nothing is being backed up"));
    EXPECT_TRUE(f.panelChild<QPushButton>("buttonFirstBackup")->isVisible());
    EXPECT_EQ(f.panelChild<QPushButton>("buttonFirstBackup")->text(), QStringLiteral("Choose Folders…"));
    EXPECT_TRUE(f.introChild<QPushButton>("buttonStartNow")->isVisible());
    EXPECT_FALSE(f.panelChild<QPushButton>("buttonPause")->isVisible());
}

TEST(BackupPanelTest, PausedReasonsShowOnPanelAndIntro)
{
    PanelFixture f;
    // The status names no hold, so the reason comes from the context: 0 reads as unreachable, 1 as
    // maintenance, and 4 gives no cloud reason, which lets the storage limit show.
    f.cloud = 0;
    f.refreshWith(pausedByUser());
    EXPECT_EQ(f.shown(f.panelChild("pausedReason")), QStringLiteral("Cloud services are currently unreachable"));
    EXPECT_EQ(f.shown(f.introChild("labelPausedReason")), QStringLiteral("Cloud services are currently unreachable"));
    f.cloud = 1;
    f.refreshWith(pausedByUser());
    EXPECT_EQ(f.shown(f.panelChild("pausedReason")), QStringLiteral("Cloud services in maintenance"));
    f.cloud = 4;
    f.spaceLimit = true;
    f.refreshWith(pausedByUser());
    EXPECT_EQ(f.shown(f.panelChild("pausedReason")), QStringLiteral("Storage limit reached"));
}

TEST(BackupPanelTest, PausedBySchedulerIsShownAsPausedNotAsTheLastWork)
{
    PanelFixture f;
    // The upload comes first so that its list and buttons are on screen and have to give way to
    // the pause.
    f.refreshWith(uploading());
    f.refreshWith(pausedByScheduler());
    EXPECT_EQ(f.panelChild("headline")->text(), QStringLiteral("Backup paused"));
    EXPECT_EQ(f.shown(f.panelChild("pausedReason")), QStringLiteral("Paused by the backup schedule"));
    EXPECT_FALSE(f.panelChild<QPushButton>("buttonPause")->isVisible());
    EXPECT_TRUE(f.panelChild<QPushButton>("buttonResume")->isVisible());
    EXPECT_FALSE(f.panelChild<QListView>("uploadView")->isVisible());
}

TEST(BackupPanelTest, UploadingFillsProgressAndTheFileList)
{
    PanelFixture f;
    f.refreshWith(uploading());
    EXPECT_EQ(f.shown(f.panelChild("textAdvancing")), QStringLiteral("Number of files being sent to the cloud: 3 of 7"));
    // 3 of the 3 + 4 queued files are sent: 3 / 7 = 0.42857, rounded to 42.86%.
    EXPECT_EQ(f.shown(f.panelChild("textFilesUploadingPercentage")), QStringLiteral("42.86%"));
    EXPECT_EQ(f.shown(f.panelChild("textBackupSize")), QStringLiteral("Size of this backup session: 1.5 GB"));
    EXPECT_EQ(f.panelChild<QProgressBar>("indicatorAdvancing")->maximum(), 7);
    EXPECT_EQ(f.shown(f.introChild("textFilesUploadingPercentage")),
              QStringLiteral("Backup session 42.86% complete"));
    // The rows are waited for separately from the state. They follow the sorted paths of the
    // status map, which puts holiday/beach.jpg first, and the text is the file name alone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.panel.uploads()->rowCount() == 3; }, 10000));
    EXPECT_EQ(f.panel.uploads()->index(0).data().toString(), QStringLiteral("beach.jpg"));
}

TEST(BackupPanelTest, NoServiceShowsTheStartupLevelOnTheIntro)
{
    PanelFixture f;
    f.level = 3;
    // Without a status the intro falls back to the text of the start-up level; -1 has no text, and
    // the label hides.
    f.refreshWith(std::nullopt);
    EXPECT_EQ(f.shown(f.introChild("introText")), QStringLiteral("Retrieving your account information"));
    EXPECT_EQ(f.shown(f.panelChild("textSecondLine")), QStringLiteral("Waiting for the backup service"));
    f.level = -1;
    f.refreshWith(std::nullopt);
    EXPECT_EQ(f.shown(f.introChild("introText")), QStringLiteral("<hidden>"));
}

TEST(BackupPanelTest, ClosedWindowAsksNothingAndTheLoopStops)
{
    PanelFixture f;
    f.refreshWith(idle());
    const int calls = f.service->statusCalls;
    // refreshWith has stopped the refreshing again, so the loop must have ended by now.
    EXPECT_FALSE(f.panel.refreshing());
    // A pass is only ever started by opening the window or by the loop, which stopped.
    f.panel.refreshInterface(idle());
    // Applying a ready status updates the display without a call to the service.
    EXPECT_EQ(f.service->statusCalls, calls);
}

TEST(BackupPanelTest, OpenWindowRefreshesAgainAfterEachAnswer)
{
    PanelFixture f;
    f.service->setStatus(idle());
    f.panel.setPauseRefreshInterfaceWithPauseRefreshInterface(true);
    // One opening accounts for one call; a third one shows that the panel keeps asking by itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.service->statusCalls >= 3; }, 20000));
    f.panel.setPauseRefreshInterfaceWithPauseRefreshInterface(false);
}

TEST(BackupPanelTest, IntroButtonsUseTheOnePanel)
{
    PanelFixture f;
    f.refreshWith(uploading());
    auto* stop = f.introChild<QPushButton>("buttonStopCloud");
    ASSERT_TRUE(stop->isVisible());
    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.service->pauses == 1; }, 10000));
    EXPECT_TRUE(f.introChild<QPushButton>("buttonResumeCloud")->isVisible());
    // Neither window may hold another panel inside it, since the intro works with the one it was
    // given.
    EXPECT_EQ(f.panel.findChildren<QVBackupDNeoController*>().size(), 0);
    EXPECT_EQ(f.intro.findChildren<QVBackupDNeoController*>().size(), 0);
}

// The scheduler's notices set and lift the scheduler's hold, never the user's.
TEST(BackupPanelTest, SchedulerNotificationsHoldOnlyTheSchedulersPause)
{
    PanelFixture f;
    f.service->setStatus(idle());
    f.panel.schedulerNotificationsWithNotification(sharednotifications::kCloudStartedByScheduler);
    f.panel.schedulerNotificationsWithNotification(sharednotifications::kCloudSchedulerOff);
    // The start notice and the switched-off schedule both lift the scheduler's hold, hence two
    // resumes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.service->schedulerResumes == 2; }, 10000));
    f.panel.schedulerNotificationsWithNotification(sharednotifications::kCloudStoppedByScheduler);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.service->schedulerPauses == 1; }, 10000));
    EXPECT_FALSE(f.panelChild<QPushButton>("buttonPause")->isVisible());
    EXPECT_EQ(f.service->pauses, 0);
    EXPECT_EQ(f.service->resumes, 0);
}

TEST(BackupPanelTest, TheHistoryFitsTheMainWindowsWidth)
{
    QVBackupHistoryViewController history;
    BackupSetData session;
    session.setBackupset_path(QStringLiteral("/home/ann/Pictures/Holidays and family gatherings/2026"));
    session.setBackupset_completed_date(QDateTime(QDate(2026, 12, 14), QTime(15, 10, 20)));
    session.setTotal_scanned_files(20420);
    session.setTotal_scanned_size(86100000000);
    session.setDiffsize(2410000000);
    session.setAdded_or_modified(1234);
    history.model()->setBackups({session});
    history.resize(418, 300);
    history.show();
    // The sizes are read after the window is exposed, when the layout has its real width.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&history));
    QTableView* table = history.historyView();
    QHeaderView* header = table->horizontalHeader();
    EXPECT_LE(header->length(), table->viewport()->width()) << header->sectionSize(0) << " " << header->sectionSize(1) << " " << header->sectionSize(2) << " " << header->sectionSize(3) << " " << header->sectionSize(4) << " " << header->sectionSize(5);
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
    // The minimum of 40 pixels keeps a column from being squeezed to nothing just to make the
    // others fit.
    for (int column = 0; column < BackupHistoryModel::ColumnCount; ++column)
        EXPECT_GE(header->sectionSize(column), 40) << column << " " << header->sectionSize(column);
}

} // namespace
