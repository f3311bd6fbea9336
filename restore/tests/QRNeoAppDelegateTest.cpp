/*
 * Runs the restore application's delegate with its real window and checks what the user would see:
 * rows, titles, selections, messages and saved options. The fixture supplies the service, the
 * settings and the delegate; a test changes the service or settings first, starts the delegate,
 * and then reads the window's controls. Starting finishes through the ready signal, so nothing
 * about the snapshot can be checked before it has come.
 */
#include "restore/QRNeoAppDelegate.h"

#include "core/snapshot/DirSnapshot.h"
#include "interfaces/Notifications.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/testsupport/ServiceBusPolling.h"
#include "platform/testsupport/TemporaryHome.h"
#include "restore/QNeoRestoreClient.h"
#include "restore/QRBackupSharedConfig.h"
#include "app/browserkit/IconBrowserView.h"
#include "app/browserkit/SnapshotTreeModel.h"
#include "restore/QRBrowseViewController.h"
#include "restore/QRNeoTreeViewController.h"
#include "restore/tests/RestoreAppFixture.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QPushButton>
#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>

using namespace std::chrono_literals;

using RestoreAppStart = RestoreAppFixture;

TEST_F(RestoreAppStart, ShowsTheSnapshotAtItsRootInTheViewOfTheSettings)
{
    // Owns the delegate for the length of the test; the reference below is only a shorter way to
    // reach it.
    const auto made = makeDelegate();
    QRNeoAppDelegate& delegate = *made;
    ASSERT_TRUE(started(delegate));
    const auto& c = delegate.window().controls();
    EXPECT_EQ(delegate.window().windowTitle(), "QuarnRestore");
    EXPECT_EQ(delegate.currentViewIndex(), QRMainWindow::IconsView);
    EXPECT_TRUE(c.segmentedMenu->button(QRMainWindow::IconsView)->isChecked());
    // The hidden file is left out as the settings say.
    EXPECT_EQ(rows(c.browseView->model()), (QStringList{"docs", "music", "top.txt"}));
    // The folder tree has a single top row for the backup itself, with the folders below it. The
    // file top.txt, listed in the icons view, does not appear here.
    SnapshotTreeModel* folders = c.folderTree->model();
    EXPECT_EQ(rows(folders), QStringList{"My Backup"});
    EXPECT_EQ(rows(folders, folders->index(0, 0)), (QStringList{"docs", "music"}));
    EXPECT_NE(c.loadingStack->currentIndex(), 0);
}

TEST_F(RestoreAppStart, OpeningAFolderShowsItsItemsAndNamesTheWindowAfterIt)
{
    const auto made = makeDelegate();
    QRNeoAppDelegate& delegate = *made;
    ASSERT_TRUE(started(delegate));
    const QString docs = QStringLiteral("/docs");
    delegate.rootPathChanged(docs);
    const auto& c = delegate.window().controls();
    EXPECT_EQ(rows(c.browseView->model()), (QStringList{"a.txt", "inner"}));
    EXPECT_EQ(delegate.window().windowTitle(), "docs");
    EXPECT_EQ(c.folderTree->selectedPaths(), QStringList{docs});
    // Row 0 is a.txt, as the rows checked above show, so the selected path is the open folder plus
    // that name: /docs/a.txt.
    IconGridView* grid = c.browseView->iconView()->grid();
    grid->selectionModel()->select(grid->model()->index(0, 0), QItemSelectionModel::Select);
    EXPECT_EQ(delegate.selectedPaths(), QStringList{docs + "/a.txt"});
    // An empty path is not the same as the root shown at the start: the window gets another title.
    delegate.rootPathChanged(QString());
    EXPECT_EQ(delegate.window().windowTitle(), "QuarnSpace");
}

TEST_F(RestoreAppStart, AServiceThatDoesNotAnswerLeavesAUsableWindowThatSaysSo)
{
    // Set before the delegate is made, so that no call of the start gets an answer.
    service->answering = false;
    const auto made = makeDelegate();
    QRNeoAppDelegate& delegate = *made;
    // The spy is created before start(), so the signal cannot slip by. It comes on failure too,
    // with false as its argument, which is how the end of loading is told apart from success.
    QSignalSpy ready(&delegate, &QRNeoAppDelegate::ready);
    delegate.start();
    ASSERT_TRUE(ready.wait(10000));
    EXPECT_FALSE(ready.first().first().toBool());
    EXPECT_TRUE(delegate.window().controls().textRestoreAdvancing->text().contains("does not answer"));
    EXPECT_EQ(delegate.currentSnapshot(), nullptr);
    EXPECT_EQ(notReadyAlerts, 1);
}

TEST_F(RestoreAppStart, TheViewOptionsAreSavedAndClosingTheWindowResumesTheBackup)
{
    const auto made = makeDelegate();
    QRNeoAppDelegate& delegate = *made;
    ASSERT_TRUE(started(delegate));
    delegate.window().controls().menuItemHiddenFiles->trigger();
    // The option reaches the settings as soon as the menu item is triggered, without the window
    // being closed, and the icon preview option stays as it was.
    EXPECT_TRUE(config().settings().showHiddenFiles);
    EXPECT_FALSE(config().settings().iconPreview);

    int resumes = 0;
    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    const auto observer =
        center.addObserver(sharednotifications::kBackupResume, QString(), [&](const platform::Notification&) { ++resumes; });
    delegate.window().show();
    delegate.window().close();
    // The notification may be delivered after close() has returned, so the count is polled for up
    // to 5 seconds.
    EXPECT_TRUE(platform::testing::pollUntil([&] { return resumes == 1; }, 5s));
    // The observer writes to the local `resumes`, so it has to be removed before the test returns.
    center.removeObserver(observer);
}
