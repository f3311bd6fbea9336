/*
 * Drives a MenubarNeoController with plain variables and a fake backup service, so that a test
 * decides when and how the service answers. The controller reads its level and maintenance flag
 * through callbacks into the fixture, and its holds and status requests end up in the fake. Status
 * tests run in rounds: a refresh asks, the fake answers the handlers that wait, and a badge update
 * or another refresh then shows the effect. The palette and colour scheme tests call
 * InterfaceTheme directly and need no service.
 */
#include "app/menu/BackupControl.h"
#include "app/menu/InterfaceTheme.h"
#include "app/menu/MenubarNeoController.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace {

// A backup service as the controller sees it: it records requests and
// answers status requests when the test says.
class FakeBackupControl : public BackupControl {
public:
    // Holds and releases share one list, so a test checks their order and number as well as their
    // text: ("restore", true) adds "hold restore" and ("restore", false) adds "release restore".
    void holdForWindow(const QString& window, bool held) override
    {
        holds << (held ? QStringLiteral("hold ") : QStringLiteral("release ")) + window;
    }
    // Nothing is answered here. The size of pending is therefore the number of requests made since
    // the last answer.
    void requestMenuBarStatus(StatusHandler done) override { pending.push_back(std::move(done)); }

    // Gives the same status to every handler that waits; std::nullopt plays a service that gave no
    // answer. Without a refresh before it there may be no handler, and the call then does nothing.
    void answer(const std::optional<QVariantMap>& status)
    {
        std::vector<StatusHandler> handlers;
        // The handlers are moved out before any of them runs. A handler that asks again then adds
        // to the emptied list, which neither disturbs the loop below nor gets answered in the same
        // round.
        handlers.swap(pending);
        for (StatusHandler& handler : handlers)
            handler(status);
    }

    QStringList holds;
    std::vector<StatusHandler> pending;
};

QVariantMap backupStatus(const char* status)
{
    return {{QStringLiteral("status"), QString::fromLatin1(status)}};
}

struct ControllerFixture {
    // The callbacks below capture this fixture, not the values, so a test can change level or
    // maintenance at any time and the controller reads the new value at its next call.
    int level = 11;
    bool maintenance = false;
    bool dark = false;
    FakeBackupControl backup;
    // Declared last on purpose: it takes the address of backup, so it must be built after it and
    // destroyed before it. The captured this also means that a fixture must stay where it was
    // built.
    MenubarNeoController controller{
        {[this] { return level; }, [this] { return maintenance; }, [this](bool isDark) { dark = isDark; }, {}, {}},
        &backup, nullptr};

    // One pass of the once-a-second refresh, without waiting for the timer.
    void refresh() { controller.refreshServiceStatus(); }
};

TEST(MenubarNeoControllerTest, TheBadgeFollowsTheServiceAnswers)
{
    ControllerFixture f;
    // Level 11 and no status received yet, which gives the Check badge.
    f.controller.updateBadge();
    EXPECT_EQ(f.controller.shownBadge(), StatusBadge::Check);

    // The backup status comes first and the sync status second; here the sync service has said
    // nothing.
    f.controller.setServiceStatus(backupStatus("qbackupdStatusPause"), std::nullopt);
    f.controller.updateBadge();
    EXPECT_EQ(f.controller.shownBadge(), StatusBadge::CheckPause);
    EXPECT_EQ(f.controller.nextBadgeDelayMs(), StatusBadgeBlinker::kSteadyDelayMs);

    // Uploading blinks. The first update shows the badge and asks for the shown delay; the second,
    // with the same status, falls in the hidden phase and so gives None.
    f.controller.setServiceStatus(backupStatus("qbackupdStatusUploading"), std::nullopt);
    f.controller.updateBadge();
    EXPECT_EQ(f.controller.shownBadge(), StatusBadge::Updated);
    EXPECT_EQ(f.controller.nextBadgeDelayMs(), StatusBadgeBlinker::kBadgeShownDelayMs);
    f.controller.updateBadge();
    EXPECT_EQ(f.controller.shownBadge(), StatusBadge::None);

    // The last status set is still the upload, so this also proves that the space limit outranks
    // it and ends the blinking.
    f.controller.setSpaceLimit(true);
    f.controller.updateBadge();
    EXPECT_EQ(f.controller.shownBadge(), StatusBadge::NoSync);
    EXPECT_FALSE(f.controller.currentIcon().isNull());
}

TEST(MenubarNeoControllerTest, SpaceLimitChangesOnlyWithItsEntry)
{
    ControllerFixture f;
    f.controller.setStatusBarSpaceLimitWithUserInfo({{QStringLiteral("spaceLimit"), true}});
    EXPECT_TRUE(f.controller.spaceLimit());
    // A map without the spaceLimit entry must leave the flag as it was. Its false value under
    // another key would show up if a missing or foreign entry were read as false.
    f.controller.setStatusBarSpaceLimitWithUserInfo({{QStringLiteral("other"), false}});
    EXPECT_TRUE(f.controller.spaceLimit());
    f.controller.setStatusBarSpaceLimitWithUserInfo({{QStringLiteral("spaceLimit"), false}});
    EXPECT_FALSE(f.controller.spaceLimit());
}

// The restore application holds the backup by a hold of its own, never by
// the user's pause: its end lifts only that hold.
TEST(MenubarNeoControllerTest, RestoreApplicationHoldsTheBackupExactlyWhileItRuns)
{
    const QString hold = QStringLiteral("hold restore");
    const QString release = QStringLiteral("release restore");
    ControllerFixture f;
    // Levels 5 and 6 lie on either side of the threshold. At 5 a pass neither holds the backup nor
    // asks for its status, although the restore application runs.
    f.level = 5;
    f.controller.setRestoreApplicationRunning(true);
    f.refresh();
    EXPECT_EQ(f.backup.holds, QStringList());
    EXPECT_TRUE(f.backup.pending.empty());

    f.level = 6;
    f.refresh();
    f.backup.answer(backupStatus("qbackupdStatusPause"));
    f.refresh();
    // Two passes with a paused answer between them leave exactly one hold: it is not repeated
    // while the service reports that it is paused.
    EXPECT_EQ(f.backup.holds, QStringList{hold});
    // A service started anew shows a backup that runs: the hold goes again.
    f.backup.answer(backupStatus("qbackupdStatusUploading"));
    f.refresh();
    EXPECT_EQ(f.backup.holds, (QStringList{hold, hold}));
    // Its own notice before its name has gone changes nothing yet.
    f.controller.resumeBackup();
    EXPECT_EQ(f.backup.holds, (QStringList{hold, hold}));

    // Clearing the flag and running one pass lifts the hold, with a single release even though the
    // hold was sent twice.
    f.controller.setRestoreApplicationRunning(false);
    f.refresh();
    EXPECT_EQ(f.backup.holds, (QStringList{hold, hold, release}));
    // Lifted once: later passes and notices leave the backup alone.
    f.refresh();
    f.controller.resumeBackup();
    EXPECT_EQ(f.backup.holds, (QStringList{hold, hold, release}));
}

TEST(MenubarNeoControllerTest, AServiceThatStopsAnsweringBecomesUnknownNotPaused)
{
    ControllerFixture f;
    f.refresh();
    f.backup.answer(backupStatus("qbackupdStatusPause"));
    f.controller.updateBadge();
    EXPECT_EQ(f.controller.shownBadge(), StatusBadge::CheckPause);

    // Each pass needs its own refresh, because an answer reaches only handlers that are waiting.
    // After this many empty answers the remembered pause is dropped, and the badge is again the
    // one for no status.
    for (int pass = 0; pass < MenubarNeoController::kUnansweredPollsForUnknown; ++pass) {
        f.refresh();
        f.backup.answer(std::nullopt);
    }
    f.controller.updateBadge();
    EXPECT_EQ(f.controller.shownBadge(), StatusBadge::Check);
}

TEST(MenubarNeoControllerTest, ActiveIconReportsChangesOnly)
{
    ControllerFixture f;
    QSignalSpy changes(&f.controller, &MenubarNeoController::activeIconChanged);
    // False is already the starting value, so this call must stay silent; of the two calls with
    // true only the first is a change. That leaves one signal in all.
    f.controller.setHasActiveIconWithFlag(false);
    f.controller.setHasActiveIconWithFlag(true);
    f.controller.setHasActiveIconWithFlag(true);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_TRUE(changes.at(0).at(0).toBool());
}

TEST(MenubarNeoControllerTest, StartingTwiceKeepsOneRefreshChain)
{
    ControllerFixture f;
    f.controller.start();
    f.controller.start();
    f.controller.watchRestoreApp();
    // Each refresh pass asks once; a second chain would ask twice per pass.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.backup.pending.empty(); }, 5000));
    // The wait runs the event loop and ends as soon as a request is there; 5000 ms is only the
    // upper limit. Answering empties the list, so the second wait can end only on a request from a
    // later pass.
    ASSERT_EQ(f.backup.pending.size(), 1u);
    f.backup.answer(backupStatus("qbackupdStatusIdle"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.backup.pending.empty(); }, 5000));
    EXPECT_EQ(f.backup.pending.size(), 1u);
}

TEST(MenubarNeoControllerTest, DarkPalettesKeepFieldsAndDisabledTextsLegible)
{
    QPalette dark;
    // Greys make the lightness easy to follow: the window is 43 and the field 30, so the field is
    // darker than its surroundings. The returned palette must lift it to at least 59.
    const QColor window(0x2b, 0x2b, 0x2b);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xec));
    // The calls without a group set the colour for all groups, so the disabled colours have to
    // come after them. They put text of lightness 48 on a button of 43, a difference of only 5.
    dark.setColor(QPalette::Disabled, QPalette::Button, window);
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x30, 0x30, 0x30));
    const QPalette legible = InterfaceTheme::legiblePalette(dark);
    EXPECT_GE(legible.color(QPalette::Base).lightness() - window.lightness(), 16);
    // The difference is signed: the text must be lighter than the button, not merely different
    // from it.
    const int disabledContrast = legible.color(QPalette::Disabled, QPalette::ButtonText).lightness()
                                 - legible.color(QPalette::Disabled, QPalette::Button).lightness();
    EXPECT_GE(disabledContrast, 60);
    // A disabled text stays fainter than an enabled one.
    EXPECT_LT(legible.color(QPalette::Disabled, QPalette::ButtonText).lightness(),
              legible.color(QPalette::Active, QPalette::ButtonText).lightness());

    // A palette with a light window must come back unchanged.
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xf6, 0xf5, 0xf4));
    EXPECT_EQ(InterfaceTheme::legiblePalette(light), light);
}

TEST(MenubarNeoControllerTest, ThePortalsColourSchemeChoosesTheIcon)
{
    // 1 means dark and 2 means light, while 0 states no preference and gives no answer. The number
    // may also arrive wrapped in a QDBusVariant; text is not accepted, even when it reads "dark".
    EXPECT_EQ(InterfaceTheme::darkFromColorScheme(1u), true);
    EXPECT_EQ(InterfaceTheme::darkFromColorScheme(2u), false);
    EXPECT_EQ(InterfaceTheme::darkFromColorScheme(0u), std::nullopt);
    EXPECT_EQ(InterfaceTheme::darkFromColorScheme(QVariant::fromValue(QDBusVariant(1u))), true);
    EXPECT_EQ(InterfaceTheme::darkFromColorScheme(QStringLiteral("dark")), std::nullopt);

    ControllerFixture f;
    EXPECT_FALSE(f.dark);
    EXPECT_EQ(f.controller.statusBarIconName(), QStringLiteral("StatusBarIcon"));
}

} // namespace
