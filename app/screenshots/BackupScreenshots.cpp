/*
 * Pictures the cloud backup pane and the intro page in each backup status fixture, for one theme,
 * and the history tab once. The history store is filled first, because the panels take their
 * sessions from it. Each fixture then gets a main window and a panel of its own, with a context
 * that gives the fixture's fixed answers. The panel is brought to the wanted status before the
 * window is written, first with the backup pane and then with the intro page.
 */
#include "app/screenshots/BackupScreenshots.h"

#include "app/menu/QVMenuButtonNeo.h"
#include "app/menu/QVMenuNeoController.h"

#include "app/backup/QVBackupDNeoController.h"
#include "app/backup/QVBackupNeoStatus.h"
#include "app/backup/QVCloudBackupPane.h"
#include "app/backup/QVIntroNeoController.h"
#include "app/backup/tests/BackupStatusFixtures.h"
#include "app/menu/MainPane.h"
#include "app/menu/PaneArea.h"
#include "app/menu/QVNewPanelViewController.h"
#include "app/screenshots/FixtureState.h"
#include "app/screenshots/MenuScreenshots.h"
#include "core/history/BackupSet.h"

#include <QTabWidget>

namespace {

constexpr quint64 kChunkSize = 2048000;
// Position of the history page in the pane's tabs; it has to follow their order.
constexpr int kHistoryTab = 1;

// A few recorded sessions in the (temporary) history store, once.
void recordHistory()
{
    static bool recorded = false;
    // The function runs again for each further theme, and a second round would double the rows. A
    // store that already holds sessions is left as it is.
    if (recorded || !BackupSet::getAllBackups().isEmpty())
        return;
    recorded = true;
    // A fixed date keeps the pictures the same from run to run.
    const QDateTime base(QDate(2026, 12, 12), QTime(9, 30, 0));
    const struct {
        const char* path;
        int day;
        qint64 files, size, diff, added;
    } sessions[] = {{"/home/ann/Documents", 0, 1834, 2400000000, 1500000, 12},
                    {"/home/ann/Pictures", 0, 20412, 86000000000, 450000000, 230},
                    {"/home/ann/Documents", 1, 1840, 2410000000, 9800000, 6},
                    {"/home/ann/Pictures", 2, 20420, 86100000000, 0, 0}};
    for (const auto& s : sessions) {
        BackupSetData data;
        data.setBackupset_path(QString::fromLatin1(s.path));
        // The file count also serves as an offset in seconds, so the times look uneven: 1834 files
        // put the first session at 10:00:34, and 20412 put the second at 15:10:12.
        data.setBackupset_completed_date(base.addDays(s.day).addSecs(s.files));
        data.setTotal_scanned_files(s.files);
        data.setTotal_scanned_size(s.size);
        data.setDiffsize(s.diff);
        data.setAdded_or_modified(s.added);
        BackupSet::saveBackupSetWithBackupSetData(data);
    }
}

// The callbacks hold copies of the fixture's values, not references, so they stay valid for as
// long as the panel keeps the context.
QVBackupDNeoController::Context fixtureContext(const BackupStatusFixture& fixture)
{
    QVBackupDNeoController::Context context;
    context.level = [] { return 11; };
    context.cloudReachability = [cloud = fixture.cloudReachability] { return cloud; };
    context.spaceLimit = [limit = fixture.spaceLimit] { return limit; };
    context.nothingSelected = [none = fixture.nothingSelected] { return none; };
    return QVCloudBackupPane::withHistoryStore(context);
}

void show(QVBackupDNeoController& panel, const BackupStatusFixture& fixture)
{
    panel.uploads()->setPreferredChunkSize(kChunkSize);
    // This status is a pause in a running backup, so the panel is taken through an upload first
    // and the fixture's own status follows on top of it.
    if (fixture.name == QLatin1String("paused-by-scheduler"))
        panel.refreshInterface(backupfixtures::uploading());
    // A fixture without a status shows the panel as it is at startup, before any status has come
    // in.
    if (fixture.status)
        panel.refreshInterface(*fixture.status);
    else
        panel.showStartupLevel(3);
    panel.uploads()->reloadData();
}

} // namespace

void writeBackupScreenshots(ScreenshotWriter& writer, ScreenshotWriter::Theme theme, const SizeFormatter& formatSize)
{
    recordHistory();
    const QString suffix = QLatin1Char('-') + ScreenshotWriter::themeName(theme);
    // One account for every picture, so that they differ in the backup status alone. The list must
    // not be empty.
    const FixtureState account = fixtureStates().front();
    for (const BackupStatusFixture& fixture : backupStatusFixtures()) {
        // A new window for each fixture, so nothing of the previous status can remain in the
        // picture.
        auto window = screenshotMainWindow(account, formatSize);
        auto* panel = new QVBackupDNeoController(nullptr, fixtureContext(fixture));
        auto* pane = new QVCloudBackupPane(panel);
        window->paneArea()->setPane(MainPane::CloudBackup, pane);
        // The intro page is given the same panel as the pane, so the one call of show() below sets
        // the status for both.
        window->paneArea()->setPane(MainPane::Intro, new QVIntroNeoController(panel));
        show(*panel, fixture);
        // Chosen through the menu, as a user does, so its title names the pane.
        window->menuController()->menuClicked(window->menuController()->buttonCloud());
        window->paneArea()->showPane(MainPane::CloudBackup);
        writer.write(QStringLiteral("backup-status-") + fixture.name + suffix, window.get());
        // Otherwise the intro page would be pictured with the cloud button still marked as chosen.
        window->menuController()->deselectAllButtons();
        window->paneArea()->showPane(MainPane::Intro);
        writer.write(QStringLiteral("backup-intro-") + fixture.name + suffix, window.get());
        // The recorded sessions are the same for every fixture, so one picture of them is enough.
        // The pane has to be chosen again first, as the intro page is showing by now.
        if (fixture.name == QLatin1String("completed")) {
            window->menuController()->menuClicked(window->menuController()->buttonCloud());
            window->paneArea()->showPane(MainPane::CloudBackup);
            pane->tabs()->setCurrentIndex(kHistoryTab);
            writer.write(QStringLiteral("backup-history") + suffix, window.get());
        }
    }
}
