/*
 * Checks the main window as a whole: switching panes from the menu, tracking the active panel,
 * closing when the user turns away, and running as an ordinary window. Each test builds its own
 * window with a menu and an account strip, so no state passes between tests. Events are sent
 * straight to the window, and signals or a counter show the reaction.
 */
#include "app/menu/EventMonitor.h"
#include "app/menu/PaneArea.h"
#include "app/menu/QVAccountNeoController.h"
#include "app/menu/QVMenuNeoController.h"
#include "app/menu/QVNewPanelViewController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace {

QString size(double bytes)
{
    return QString::number(bytes);
}

struct MainWindowFixture {
    QVNewPanelViewController window{new QVMenuNeoController, new QVAccountNeoController(size)};
};

TEST(MainWindowTest, PanesSwitchByMenuTag)
{
    MainWindowFixture f;
    PaneArea* panes = f.window.paneArea();
    auto* backupPanel = new QLabel(QStringLiteral("backup panel"));
    panes->setPane(MainPane::CloudBackup, backupPanel);
    // The menu only reports a tag; this connection does the switching. A tag with no pane gives an
    // empty optional and leaves the current pane in place.
    QObject::connect(f.window.menuController(), &QVMenuNeoController::menuSelected, panes, [panes](int tag) {
        if (const std::optional<MainPane> pane = paneForMenuTag(tag))
            panes->showPane(*pane);
    });
    f.window.show();
    EXPECT_EQ(panes->currentPane(), MainPane::Intro);

    f.window.menuController()->introSelection(QStringLiteral("cloud"));
    EXPECT_EQ(panes->currentPane(), MainPane::CloudBackup);
    EXPECT_TRUE(backupPanel->isVisible());

    f.window.menuController()->introSelection(QStringLiteral("local"));
    EXPECT_EQ(panes->currentPane(), MainPane::LocalBackup);
    EXPECT_FALSE(backupPanel->isVisible());
    EXPECT_TRUE(f.window.accountController()->isVisible());
    EXPECT_TRUE(f.window.menuController()->isVisible());
}

TEST(MainWindowTest, ActivePanelNotifiesOnlyChangesThroughTheFlagSetter)
{
    MainWindowFixture f;
    QSignalSpy changes(&f.window, &QVNewPanelViewController::hasActivePanelChanged);
    // The flag is already false, so nothing is sent.
    f.window.setHasActivePanelWithFlag(false);
    EXPECT_EQ(changes.size(), 0);
    f.window.setHasActivePanelWithFlag(true);
    f.window.setHasActivePanelWithFlag(true);
    EXPECT_EQ(changes.size(), 1);
    // The plain setter notifies even though the value is still true, which takes the count from 1
    // to 2.
    f.window.setHasActivePanel(true);
    EXPECT_EQ(changes.size(), 2);
}

TEST(MainWindowTest, TheWindowClosesWhenTheUserTurnsElsewhere)
{
    MainWindowFixture f;
    int closes = 0;
    // The callback holds references to closes and f, so both are declared before the monitor and
    // outlive it. Hiding is done by the callback, not by the monitor.
    EventMonitor monitor(&f.window, [&] {
        ++closes;
        f.window.hide();
    });
    f.window.show();
    monitor.start();
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&f.window, &deactivate);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(f.window.isVisible());

    // Stopped, the monitor no longer reacts.
    monitor.stop();
    f.window.show();
    QApplication::sendEvent(&f.window, &deactivate);
    EXPECT_EQ(closes, 1);

    monitor.start();
    // The window is still shown from the stopped phase, so Escape reaches a restarted monitor and
    // counts as the second close.
    QTest::keyClick(&f.window, Qt::Key_Escape);
    EXPECT_EQ(closes, 2);
}

TEST(MainWindowTest, WithoutATrayItIsAnOrdinaryWindow)
{
    MainWindowFixture f;
    EXPECT_TRUE(f.window.windowFlags().testFlag(Qt::FramelessWindowHint));
    f.window.setMode(QVNewPanelViewController::Mode::OrdinaryWindow);
    EXPECT_FALSE(f.window.windowFlags().testFlag(Qt::FramelessWindowHint));
    // Popup and tool types contain the Window bit as well, so the whole type field is compared
    // instead of testing one flag.
    EXPECT_EQ(f.window.windowFlags() & Qt::WindowType_Mask, Qt::Window);
    EXPECT_EQ(f.window.windowTitle(), QStringLiteral("QuarnDrive Vask"));

    QSignalSpy closed(&f.window, &QVNewPanelViewController::windowClosed);
    f.window.show();
    f.window.close();
    EXPECT_EQ(closed.size(), 1);
}

} // namespace
