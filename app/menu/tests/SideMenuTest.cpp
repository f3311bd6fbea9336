/*
 * Exercises the side menu by mouse, by keyboard and by the intro page's shortcuts, and compares
 * three results: which buttons are selected, which tags menuSelected announces, and what the title
 * label says. The selection is read from the buttons themselves and the announcements from a
 * signal spy, so a test can tell a silent change of selection from an announced one.
 */
#include "app/menu/MainPane.h"
#include "app/menu/QVMenuButtonNeo.h"
#include "app/menu/QVMenuNeoController.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace {

// Collects the tags of all selected buttons below the menu. Comparing the result with a list of
// one tag therefore proves both that this entry is selected and that no other is.
std::vector<int> selectedTags(const QVMenuNeoController& menu)
{
    std::vector<int> tags;
    for (QVMenuButtonNeo* button : menu.findChildren<QVMenuButtonNeo*>())
        if (button->isSelected())
            tags.push_back(button->tag());
    return tags;
}

TEST(SideMenuTest, AClickSelectsThatEntryAloneAndAnnouncesItsTag)
{
    QVMenuNeoController menu;
    QSignalSpy selected(&menu, &QVMenuNeoController::menuSelected);
    QTest::mouseClick(menu.buttonLocal(), Qt::LeftButton);
    EXPECT_EQ(selectedTags(menu), std::vector<int>{kMenuTagLocal});
    // Stops the test when no signal came, because the next line reads the first one.
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), kMenuTagLocal);

    // Clicking the chosen entry again keeps it chosen.
    QTest::mouseClick(menu.buttonLocal(), Qt::LeftButton);
    EXPECT_EQ(selectedTags(menu), std::vector<int>{kMenuTagLocal});
    // The second click is announced again although the selection did not change, so receivers must
    // cope with the same tag twice.
    EXPECT_EQ(selected.size(), 2);
}

TEST(SideMenuTest, KeyboardChoosesEntries)
{
    QVMenuNeoController menu;
    menu.show();
    menu.activateWindow();
    // Keyboard focus is only given inside an active window, so the key presses below have to wait
    // for this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&menu));
    QSignalSpy selected(&menu, &QVMenuNeoController::menuSelected);
    menu.buttonCloud()->setFocus();
    QTest::keyClick(menu.buttonCloud(), Qt::Key_Right);
    // The arrow key only moves the focus. That a single signal is counted after the space key
    // shows that moving did not choose anything.
    ASSERT_EQ(menu.focusWidget(), menu.buttonSpace());
    QTest::keyClick(menu.buttonSpace(), Qt::Key_Space);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), kMenuTagSpace);
    EXPECT_EQ(menu.labelText(), QStringLiteral("Space"));
}

TEST(SideMenuTest, IntroShortcutsActAsClicks)
{
    QVMenuNeoController menu;
    QSignalSpy selected(&menu, &QVMenuNeoController::menuSelected);
    menu.introSelection(QStringLiteral("space"));
    EXPECT_EQ(selectedTags(menu), std::vector<int>{kMenuTagSpace});
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), kMenuTagSpace);

    // Preferences has no intro shortcut: the name is ignored and the count stays at one.
    menu.introSelection(QStringLiteral("preferences"));
    EXPECT_EQ(selected.size(), 1);
}

TEST(SideMenuTest, ResetSelectsHomeAndNamesTheProductWithoutAnnouncing)
{
    QVMenuNeoController menu;
    menu.introSelection(QStringLiteral("clone"));
    EXPECT_EQ(menu.labelText(), QStringLiteral("Clone"));
    // The spy is created after the clone entry was chosen, so it would catch only what the reset
    // announces, and that must be nothing.
    QSignalSpy selected(&menu, &QVMenuNeoController::menuSelected);
    menu.deselectAllButtons();
    EXPECT_EQ(selectedTags(menu), std::vector<int>{kMenuTagHome});
    EXPECT_EQ(menu.labelText(), QStringLiteral("QuarnDrive"));
    EXPECT_EQ(selected.size(), 0);
}

TEST(SideMenuTest, TheTitleNamesThePaneShownNotTheEntryUnderTheMouseOrFocus)
{
    struct Case {
        int tag;
        const char* title;
    };
    // Both home tags share one title, the product name; the other entries are named after their
    // pane.
    const Case cases[] = {{kMenuTagHome, "QuarnDrive"},       {kMenuTagCloud, "Cloud Backup"},
                          {kMenuTagSpace, "Space"},           {kMenuTagLocal, "Local Backup"},
                          {kMenuTagClone, "Clone"},           {kMenuTagHomeAlternate, "QuarnDrive"},
                          {kMenuTagPreferences, "Preferences"}};
    for (const Case& c : cases)
        EXPECT_EQ(QVMenuNeoController::titleForTag(c.tag), QString::fromLatin1(c.title)) << c.tag;

    QVMenuNeoController menu;
    menu.introSelection(QStringLiteral("clone"));
    // Passing over another entry leaves the title of the pane shown.
    emit menu.buttonCloud()->hovered(kMenuTagCloud);
    EXPECT_EQ(menu.labelText(), QStringLiteral("Clone"));
    // Choosing a pane without a hover name still changes the title.
    menu.menuClicked(menu.buttonPrefs());
    EXPECT_EQ(menu.labelText(), QStringLiteral("Preferences"));
}

} // namespace
