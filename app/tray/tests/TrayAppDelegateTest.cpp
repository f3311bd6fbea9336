/*
 * Drives a QVNeoAppDelegateWindows through its own calls and checks what the user would meet:
 * windows, panes, links, the backup panel's refreshing and the start-up levels. Each test builds a
 * DelegateFixture, which stores the account, fills the dependencies and launches the delegate; the
 * test then reaches the controllers through the delegate. The popup tests switch the window to
 * TrayPopup themselves after the launch. Some effects come at once and are checked directly,
 * others pass through the event loop or the bus and are waited for.
 */
#include "app/backup/QVBackupDNeoController.h"
#include "app/backup/QVIntroNeoController.h"
#include "app/menu/MenubarNeoController.h"
#include "app/menu/PaneArea.h"
#include "app/menu/QVAccountNeoController.h"
#include "app/menu/QVMenuNeoController.h"
#include "app/menu/QVNewPanelViewController.h"
#include "app/menu/QVQuarnNeoClone.h"
#include "app/menu/QVSelectableNeoTextField.h"
#include "app/space/QVSpaceNeoController.h"
#include "app/tray/QVNeoAppDelegateWindows.h"
#include "interfaces/QBackupXPCClient.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

const QString kAccountInfo = QStringLiteral("QuarnVask Account Info");

// A delegate in a temporary home, without a network monitor, whose backup
// client points at a bus name nobody owns (calls fail at once).
struct DelegateFixture {
    using Configure = std::function<void(QVNeoAppDelegateWindows::Dependencies&)>;

    // With an empty storedAccount nothing is written and the delegate starts signed out.
    explicit DelegateFixture(bool trayAvailable, const QVariantMap& storedAccount = {},
                             const Configure& configure = {})
    {
        // The account has to be stored before the launch below, which is where the delegate picks
        // it up.
        if (!storedAccount.isEmpty())
            platform::SettingsDomain(platform::kQuarnDomain).setValue(kAccountInfo, storedAccount);
        QVNeoAppDelegateWindows::Dependencies dependencies;
        dependencies.backupClient = std::make_shared<QBackupXPCClient>(
            QStringLiteral("com.veltranic.QuarnDrive-Vask.test-nobody"), std::chrono::milliseconds(500));
        // The delegate works on the fixture's own data object, so a test can still change the site
        // address or the account after the launch.
        dependencies.data = &data;
        dependencies.trayAvailable = trayAvailable;
        dependencies.watchNetwork = false;
        // Runs after the defaults, so a test can replace any of them, and before the delegate is
        // built from them.
        if (configure)
            configure(dependencies);
        delegate = std::make_unique<QVNeoAppDelegateWindows>(dependencies);
        delegate->applicationDidFinishLaunching();
    }

    // The order of these members matters. The temporary home exists before the constructor's body
    // writes settings into it, and destruction runs in reverse: the delegate goes first, while the
    // data it points to and the home still stand.
    platform::testing::TemporaryHome home;
    QVSharedNeoData data;
    std::unique_ptr<QVNeoAppDelegateWindows> delegate;
};

// The sizes are in bytes: 1536 / 1024 is 1.5 KB and 1048576 / (1024 * 1024) is 1 MB, the text the
// account strip is expected to show. The token holds characters with a meaning of their own in a
// URL.
const QVariantMap kSignedIn = {{QStringLiteral("Quarn Username"), QStringLiteral("demo")},
                               {QStringLiteral("Quarn Token"), QStringLiteral("tok&en=1#x")},
                               {QStringLiteral("Total Used Space"), 1536},
                               {QStringLiteral("Account Space"), 1048576}};

TEST(TrayAppDelegateTest, WithoutATrayTheMainWindowIsAnOrdinaryWindowShownAtLaunch)
{
    DelegateFixture f(false, kSignedIn);
    QVNewPanelViewController* window = f.delegate->panelController();
    EXPECT_EQ(window->mode(), QVNewPanelViewController::Mode::OrdinaryWindow);
    EXPECT_TRUE(window->isVisible());
    // The mask drops the hint bits and leaves the window type. A popup's type contains the Window
    // bit too, so only equality tells the two apart.
    EXPECT_EQ(window->windowFlags() & Qt::WindowType_Mask, Qt::Window);
    // The tray's popup is not used: losing the activation leaves it open.
    f.delegate->showPopover();
    QEvent deactivate(QEvent::WindowDeactivate);
    // sendEvent delivers the event before it returns, so the next check already sees the window's
    // reaction, without a window manager taking part.
    QApplication::sendEvent(window, &deactivate);
    EXPECT_TRUE(window->isVisible());
}

TEST(TrayAppDelegateTest, TheAccountStripShowsTheStoredAccount)
{
    DelegateFixture f(false, kSignedIn);
    EXPECT_EQ(f.delegate->accountController()->textAccountName()->text(), QStringLiteral("demo"));
    EXPECT_EQ(f.delegate->accountController()->textUsedSpace()->text(), QStringLiteral("1.5 KB used of 1 MB"));
}

TEST(TrayAppDelegateTest, ThePopupShowsHomeAndClosesWhenTheUserTurnsElsewhere)
{
    DelegateFixture f(true, kSignedIn);
    QVNewPanelViewController* window = f.delegate->panelController();
    window->setMode(QVNewPanelViewController::Mode::TrayPopup);
    // Leaves the Intro pane first, so that finding it again below shows that opening the popup
    // goes back to it.
    f.delegate->menuChanged(kMenuTagClone);
    f.delegate->showPopover();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->hasActivePanel());
    EXPECT_TRUE(f.delegate->menubarController()->hasActiveIcon());
    EXPECT_EQ(window->paneArea()->currentPane(), MainPane::Intro);

    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(window, &deactivate);
    // The window, its active-panel state and the highlighted icon have to change together; an icon
    // left active would show a popup that is no longer there.
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->hasActivePanel());
    EXPECT_FALSE(f.delegate->menubarController()->hasActiveIcon());
}

TEST(TrayAppDelegateTest, PanesSwitchByTagAndUnknownTagsChangeNothing)
{
    DelegateFixture f(false);
    PaneArea* panes = f.delegate->panelController()->paneArea();
    // The rows run in order on one delegate, so each starts from the pane the row before left. 14
    // has to come back from Preferences to Intro, and 16 and 8 must still find Intro there.
    const std::pair<int, MainPane> cases[] = {{10, MainPane::CloudBackup}, {11, MainPane::Space},
                                              {12, MainPane::LocalBackup}, {13, MainPane::Clone},
                                              {15, MainPane::Preferences}, {14, MainPane::Intro},
                                              {16, MainPane::Intro}, {8, MainPane::Intro}};
    for (const auto& [tag, pane] : cases) {
        f.delegate->menuChanged(tag);
        EXPECT_EQ(panes->currentPane(), pane) << tag;
    }
}

TEST(TrayAppDelegateTest, MenuBarIsBuiltOnceAndTheMachineMovesOn)
{
    DelegateFixture f(false);
    f.delegate->allocMenuBar();
    EXPECT_TRUE(f.delegate->isMenuBarAllocated());
    QWidget* clone = f.delegate->panelController()->paneArea()->pane(MainPane::Clone);
    EXPECT_EQ(clone, static_cast<QWidget*>(f.delegate->cloneController()));
    // A second call must keep the panes it finds: the same pointer for the Clone pane shows that
    // it was not built anew.
    f.delegate->allocMenuBar();
    EXPECT_EQ(f.delegate->panelController()->paneArea()->pane(MainPane::Clone), clone);
    EXPECT_EQ(f.delegate->coordinator().startOperationLevel(), QVNeoAppDelegate::kLevelUpgrades);
}

TEST(TrayAppDelegateTest, OneBackupPanelServesTheCloudPaneAndTheIntroAndRefreshesWhileOpen)
{
    DelegateFixture f(true);
    f.delegate->allocMenuBar();
    QVBackupDNeoController* panel = f.delegate->backupController();
    ASSERT_NE(panel, nullptr);
    PaneArea* panes = f.delegate->panelController()->paneArea();
    EXPECT_EQ(panes->pane(MainPane::Intro), static_cast<QWidget*>(f.delegate->introController()));
    // isAncestorOf accepts the panel at any depth, so the cloud pane may wrap it, whereas the
    // Intro pane has to be the intro controller itself.
    EXPECT_TRUE(panes->pane(MainPane::CloudBackup)->isAncestorOf(panel));
    f.delegate->allocMenuBar();
    EXPECT_EQ(f.delegate->backupController(), panel);

    f.delegate->panelController()->setMode(QVNewPanelViewController::Mode::TrayPopup);
    // The panel asks the service while it is open, once start-up has come as
    // far as the status polls; a signed-out application does not wake it.
    const struct {
        // Refreshing needs both an open popup and a suitable level. The first two rows differ only
        // in the level, the third and fourth only in the popup, and the last drops the level to
        // signed out while the popup stays open, which has to stop the refreshing.
        int level;
        bool open;
        bool refreshing;
    } steps[] = {
        {QVNeoAppDelegate::kLevelUpgrades, true, false},
        {QVNeoAppDelegate::kLevelWelcome, true, true},
        {QVNeoAppDelegate::kLevelDone, false, false},
        {QVNeoAppDelegate::kLevelDone, true, true},
        {QVNeoAppDelegate::kLevelSignIn, true, false},
    };
    for (const auto& step : steps) {
        f.delegate->coordinator().setStartOperationLevel(step.level);
        if (step.open)
            f.delegate->showPopover();
        else
            f.delegate->closePopover();
        // Lets queued reactions to the new level run before the panel is asked.
        QCoreApplication::processEvents();
        EXPECT_EQ(panel->refreshing(), step.refreshing) << step.level << " " << step.open;
    }
}

TEST(TrayAppDelegateTest, AccountLinksOpenPagesWithoutTheToken)
{
    DelegateFixture f(false, kSignedIn);
    f.data.setInfoApiUrl(QUrl(QStringLiteral("https://127.0.0.1:8443/")));
    // Puts the token into the live account data as well; without a token at hand, its absence from
    // the links would prove little.
    f.data.updateAccountInfo([](QVariantMap& info) { info.insert(kSignedIn); });
    QSignalSpy pages(f.delegate.get(), &QVNeoAppDelegateWindows::webPageRequested);
    f.delegate->accountController()->textUpgrade()->activate();
    f.delegate->accountController()->textAccountName()->activate();
    // Fatal, because the checks below read both entries by index.
    ASSERT_EQ(pages.size(), 2);
    const QUrl upgrade = pages.at(0).at(0).toUrl();
    EXPECT_EQ(upgrade.path(), QStringLiteral("/my_account/upgrade"));
    EXPECT_EQ(upgrade.host(), QStringLiteral("127.0.0.1"));
    // The token would reach the browser's history and the opener's error lines.
    EXPECT_FALSE(upgrade.hasQuery());
    // Looks for the token's first letters only, which percent-encoding leaves as they are, so an
    // escaped token would be found too.
    EXPECT_FALSE(upgrade.toString().contains(QStringLiteral("tok")));
    EXPECT_EQ(pages.at(1).at(0).toUrl().path(), QStringLiteral("/my_account"));
    EXPECT_FALSE(pages.at(1).at(0).toUrl().hasQuery());

    // Without a known site no page opens (rather than a half address).
    f.data.setInfoApiUrl(QUrl());
    f.delegate->accountController()->textUpgrade()->activate();
    // Still the two pages from before: the third activation emitted nothing.
    EXPECT_EQ(pages.size(), 2);
}

// The Space pane's Open link closes the popup and asks the application for
// the file-space browser.
TEST(TrayAppDelegateTest, TheSpacePanesOpenLinkAsksForTheFileSpaceBrowser)
{
    DelegateFixture f(true, kSignedIn, [](QVNeoAppDelegateWindows::Dependencies& dependencies) {
        dependencies.makeSpacePane = [] { return new QVSpaceNeoController({}); };
    });
    f.delegate->allocMenuBar();
    QVNewPanelViewController* window = f.delegate->panelController();
    window->setMode(QVNewPanelViewController::Mode::TrayPopup);
    f.delegate->showPopover();
    // Comes after showPopover, which would otherwise switch back to the Intro pane.
    f.delegate->menuChanged(kMenuTagSpace);
    auto* pane = qobject_cast<QVSpaceNeoController*>(window->paneArea()->pane(MainPane::Space));
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isVisible());
    QVSelectableNeoTextField* open = nullptr;
    // The pane's links share one class and are told apart by tag; the pointer stays null if none
    // carries the Space tag.
    for (QVSelectableNeoTextField* link : pane->findChildren<QVSelectableNeoTextField*>())
        open = link->tag() == kLinkTagSpace ? link : open;
    ASSERT_NE(open, nullptr);

    QSignalSpy requested(f.delegate.get(), &QVNeoAppDelegateWindows::spaceBrowserRequested);
    open->activate();
    EXPECT_EQ(requested.size(), 1);
    EXPECT_FALSE(window->isVisible());
}

TEST(TrayAppDelegateTest, TheSpaceLimitTravelsOverTheBusToTheStatusIcon)
{
    // 2048 bytes used of 1024 puts the account over its limit.
    DelegateFixture f(false, {{QStringLiteral("Quarn Username"), QStringLiteral("demo")},
                              {QStringLiteral("Total Used Space"), 2048},
                              {QStringLiteral("Account Space"), 1024}});
    f.delegate->coordinator().setStartOperationLevel(QVNeoAppDelegate::kLevelDone);
    // The icon must not know of the limit yet, so that the change below can be put down to
    // updateAccountInfo.
    EXPECT_FALSE(f.delegate->menubarController()->spaceLimit());
    f.delegate->updateAccountInfo();
    // The notice comes back through the bus, so the event loop has to run until it arrives.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.delegate->menubarController()->spaceLimit(); }, 10000));
}

} // namespace

namespace {

// The application ends while a level run waits for the main thread and a
// level change is still to be shown: both reach the delegate while it ends,
// and find the level machine still standing. The welcome level's first step
// on the main thread asks about the practice data, so the question shows
// that the run got the main thread and went through before the delegate went.
TEST(TrayAppDelegateTest, EndingWhileLevelWorkRunsLetsItFinishFirst)
{
    QTemporaryDir mountFolder;
    ASSERT_TRUE(QDir(mountFolder.path()).mkpath(QStringLiteral("MacPracticeData")));
    // Declared before the fixture, like the folder above, because the callback still counts here
    // while the delegate is being destroyed.
    int questions = 0;
    DelegateFixture f(false, kSignedIn, [&](QVNeoAppDelegateWindows::Dependencies& dependencies) {
        dependencies.practiceMountFolders = {mountFolder.path()};
        dependencies.askMacPracticeInclusions = [&] {
            ++questions;
            return false;
        };
    });
    QVNeoAppDelegate& machine = f.delegate->coordinator();
    machine.setStartOperationLevel(QVNeoAppDelegate::kLevelWelcome);
    machine.dispatchApplicationLevel();
    // The main thread has not returned to its event loop since the dispatch, so the run cannot
    // have asked yet.
    EXPECT_EQ(questions, 0) << "the run waits for the main thread";
    // Destroys the delegate here, not at the end of the test, so the count can be read afterwards;
    // the machine reference is dead from now on. A destructor that only blocked until the run
    // ended would hang, as the run itself needs this thread.
    f.delegate.reset();
    EXPECT_EQ(questions, 1) << "the run had the main thread while the delegate ended, and was over before it went";
}

} // namespace
