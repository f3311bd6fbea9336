// The tray application's preferences: the window pauses a running backup and
// every way out of it resumes it (a pause the user made stays), the options
// of the general pane and the tray menu, and start at login.
#include "app/backup/QNeoBackupDClient.h"
#include "app/backup/tests/FakeBackupService.h"
#include "app/menu/MenubarNeoController.h"
#include "app/menu/QVAccountNeoController.h"
#include "app/preferences/QVPreferencesNeoController.h"
#include "app/preferences/QVQuarnPreferencesNeo.h"
#include "app/tray/QVNeoAppDelegateWindows.h"
#include "interfaces/BackupContract.h"
#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <functional>

namespace {

constexpr int kStepLimitMs = 5000;

// Launches the whole delegate without a tray or network watching, against a fake backup service.
// The account and the service's status are set before the launch, so the application finds them
// from its first step.
struct WiringFixture {
    explicit WiringFixture(const QString& status, bool signedIn = true)
    {
        if (signedIn)
            platform::SettingsDomain(platform::kQuarnDomain)
                .setValue(QStringLiteral("QuarnVask Account Info"),
                          QVariantMap{{QStringLiteral("Quarn Username"), QStringLiteral("demo")},
                                      {QStringLiteral("Quarn Token"), QStringLiteral("token")}});
        service->setStatus(QVariantMap{{QStringLiteral("status"), status}});
        QVNeoAppDelegateWindows::Dependencies dependencies;
        dependencies.backupClient = service;
        dependencies.data = &data;
        dependencies.trayAvailable = false;
        dependencies.watchNetwork = false;
        delegate = std::make_unique<QVNeoAppDelegateWindows>(dependencies);
        delegate->applicationDidFinishLaunching();
    }
    // Sends the same kind of request as a menu entry, then returns the controller, which is null
    // when the request opened no window.
    QVPreferencesNeoController* openWindow()
    {
        delegate->menuRequested({{QVQuarnPreferencesNeo::kMenuItemKey, QVQuarnPreferencesNeo::kPreferences}});
        return delegate->preferencesController();
    }

    platform::testing::TemporaryHome home;
    QVSharedNeoData data;
    // Shared between the delegate and the test, which reads from it the calls that arrived. The
    // delegate is declared after it and so is destroyed first.
    std::shared_ptr<FakeBackupService> service = std::make_shared<FakeBackupService>();
    std::unique_ptr<QVNeoAppDelegateWindows> delegate;
};

// Entries as the fake service records them: the action, a space and the name of the hold.
// Comparing whole lists checks the order and also that there are no extra entries.
const QString kHeld = QStringLiteral("hold ") + qbackupstatus::kHoldPreferences;
const QString kReleased = QStringLiteral("release ") + qbackupstatus::kHoldPreferences;

TEST(PreferencesWiringTest, EveryWayOutOfTheWindowLiftsItsHold)
{
    struct Case {
        const char* name;
        std::function<void(QVPreferencesNeoController&)> leave;
    };
    // Four ways to leave the window. The first also requires that saving succeeds; the others
    // leave without saving.
    const Case cases[] = {
        {"save", [](QVPreferencesNeoController& w) { EXPECT_TRUE(w.savePreferences()); }},
        {"cancel", [](QVPreferencesNeoController& w) { w.reject(); }},
        {"escape", [](QVPreferencesNeoController& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"close", [](QVPreferencesNeoController& w) { w.close(); }},
    };
    for (const Case& c : cases) {
        WiringFixture f(qbackupstatus::qbackupdStatusIdle);
        // A QPointer turns null when its object is deleted, which lets the test see that the
        // window was destroyed and not merely hidden.
        QPointer<QVPreferencesNeoController> window = f.openWindow();
        ASSERT_TRUE(window) << c.name;
        EXPECT_TRUE(window->isVisible()) << c.name;
        // The hold is awaited before the window is left, so that the release is tested against a
        // hold the service has already recorded.
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.service->windowHolds() == QStringList{kHeld}; }, kStepLimitMs))
            << c.name;
        // A second request shows the same window.
        EXPECT_EQ(f.openWindow(), window.data()) << c.name;
        c.leave(*window);
        // Exactly one hold and one release also shows that the second request above took no hold
        // of its own.
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.service->windowHolds() == QStringList({kHeld, kReleased}); },
                                    kStepLimitMs))
            << c.name;
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, kStepLimitMs)) << c.name;
        // The window works through its named hold alone; the counters for the user's pause and
        // resume must not move.
        EXPECT_EQ(f.service->pauses, 0) << c.name;
        EXPECT_EQ(f.service->resumes, 0) << c.name;
    }
}

// The user's pause, made before the window opened or while it was open, is
// never lifted by the window: only the window's own hold goes.
TEST(PreferencesWiringTest, APauseTheUserMadeStays)
{
    // Covers both moments at once: the service reports a pause before the window opens, and
    // another is requested while it is open.
    WiringFixture f(qbackupstatus::qbackupdStatusPause);
    QPointer<QVPreferencesNeoController> window = f.openWindow();
    ASSERT_TRUE(window);
    f.delegate->backupClient()->pause();
    window->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, kStepLimitMs));
    // The release has to arrive before the resumes are counted, or a count of 0 could simply have
    // been read too early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.service->windowHolds() == QStringList({kHeld, kReleased}); },
                                kStepLimitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.service->pauses == 1; }, kStepLimitMs));
    EXPECT_EQ(f.service->resumes, 0);
}

TEST(PreferencesWiringTest, SignedOutThePreferencesStayClosedAndNothingIsPaused)
{
    WiringFixture f(qbackupstatus::qbackupdStatusIdle, false);
    EXPECT_EQ(f.openWindow(), nullptr);
    // Gives events already queued a turn, so that a hold sent from the event loop would show up in
    // the list.
    QTest::qWait(0);
    EXPECT_EQ(f.service->windowHolds(), QStringList());
}

TEST(PreferencesWiringTest, StartAtLoginIsStored)
{
    WiringFixture f(qbackupstatus::qbackupdStatusIdle);
    platform::SettingsDomain domain(platform::kQuarnDomain);
    // On comes before off for a reason: a missing setting also reads as false. Status 1 must store
    // true, and status 0 must then change that true back to false.
    for (int status : {1, 0}) {
        f.delegate->menuRequested({{QVQuarnPreferencesNeo::kMenuItemKey, QVQuarnPreferencesNeo::kStartAtLogin},
                                   {QVQuarnPreferencesNeo::kStatusKey, status}});
        EXPECT_EQ(domain.value(QStringLiteral("LoadAtLogin")).toBool(), status == 1);
    }
}

TEST(PreferencesWiringTest, DisconnectMovedFromTheAccountStripToTheOptions)
{
    WiringFixture f(qbackupstatus::qbackupdStatusIdle);
    QMenu* trayMenu = f.delegate->menubarController()->trayMenu();
    QStringList options;
    // The tray entries are compared by object name, which does not depend on their visible text.
    // The account strip's entries below are matched by the start of their text, so a longer label
    // beginning with "Disconnect" fails too.
    for (QAction* action : trayMenu->actions())
        options << action->objectName();
    EXPECT_TRUE(options.contains(QStringLiteral("preferencesAction")));
    EXPECT_TRUE(options.contains(QStringLiteral("disconnectAction")));
    QToolButton* stripButton = f.delegate->accountController()->findChild<QToolButton*>(QStringLiteral("accountMenuButton"));
    ASSERT_NE(stripButton, nullptr);
    for (QAction* action : stripButton->menu()->actions())
        EXPECT_FALSE(action->text().startsWith(QStringLiteral("Disconnect")));
    EXPECT_NE(f.delegate->prefsController()->optionControl(QVQuarnPreferencesNeo::kDisconnect), nullptr);
}

} // namespace
