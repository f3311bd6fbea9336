/*
 * Checks the rules that decide what is shown and where, as plain functions without any window:
 * which pane a menu tag opens, how a path loses its first component, and where the popup and the
 * drop-down panel are placed. The geometry cases pass the screen in as a rectangle, so the results
 * do not depend on the machine.
 */
#include "app/menu/MainPane.h"
#include "app/menu/PanelNeoController.h"
#include "app/menu/PathAdditions.h"
#include "app/menu/PopupPlacement.h"

#include <gtest/gtest.h>

namespace {

TEST(ViewRulesTest, MenuTagsChoosePanes)
{
    // Tags 9 and 14 both open the intro. The last two checks, 8 and 16, lie just outside the range
    // and choose no pane.
    EXPECT_EQ(paneForMenuTag(9), MainPane::Intro);
    EXPECT_EQ(paneForMenuTag(14), MainPane::Intro);
    EXPECT_EQ(paneForMenuTag(10), MainPane::CloudBackup);
    EXPECT_EQ(paneForMenuTag(11), MainPane::Space);
    EXPECT_EQ(paneForMenuTag(12), MainPane::LocalBackup);
    EXPECT_EQ(paneForMenuTag(13), MainPane::Clone);
    EXPECT_EQ(paneForMenuTag(15), MainPane::Preferences);
    EXPECT_FALSE(paneForMenuTag(8).has_value());
    EXPECT_FALSE(paneForMenuTag(16).has_value());
}

TEST(ViewRulesTest, FirstPathComponentGoesAndOnlyIt)
{
    struct Case {
        QString path;
        std::optional<QString> first;
        QString deleted;
    };
    // The component after the first slash is the one taken. That is "Users" in an absolute path,
    // but "ann" in "Users/ann", which leaves "/Users". A later component of the same name stays,
    // as in "/a/b/a", and a path without such a component comes back unchanged.
    const Case cases[] = {
        {QStringLiteral("/Users/ann/x"), QStringLiteral("Users"), QStringLiteral("/ann/x")},
        {QStringLiteral("/a/b/a"), QStringLiteral("a"), QStringLiteral("/b/a")},
        {QStringLiteral("/a"), QStringLiteral("a"), QStringLiteral("/")},
        {QStringLiteral("Users/ann"), QStringLiteral("ann"), QStringLiteral("/Users")},
        {QStringLiteral("/"), std::nullopt, QStringLiteral("/")},
        {QStringLiteral("single"), std::nullopt, QStringLiteral("single")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(firstPathComponent(c.path), c.first) << c.path.toStdString();
        EXPECT_EQ(stringByDeletingFirstPathComponent(c.path), c.deleted) << c.path.toStdString();
    }
}

TEST(ViewRulesTest, PopupOpensAtTheTrayIconInsideTheScreen)
{
    const QRect screen(0, 0, 1920, 1080);
    const QSize popup(420, 460);
    struct Case {
        const char* name;
        QRect tray;
        QPoint cursor;
        QPoint topLeft;
    };
    // The popup is centred on the icon and kept 8 pixels from the side edges. In the first case
    // the icon's centre is 961, since QRect counts the last pixel as 973, and 961 - 210 = 751. For
    // a bottom panel it opens above the icon, at 1050 - 460 = 590. Without an icon it is centred
    // on the cursor, one pixel below it.
    const Case cases[] = {
        {"top panel, middle", QRect(950, 0, 24, 24), QPoint(), QPoint(751, 24)},
        {"top panel, right corner", QRect(1890, 0, 24, 24), QPoint(), QPoint(1920 - 8 - 420, 24)},
        {"bottom panel, left corner", QRect(4, 1050, 24, 30), QPoint(), QPoint(8, 1050 - 460)},
        {"no tray geometry: at the cursor", QRect(), QPoint(600, 300), QPoint(390, 301)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(popupTopLeft(c.tray, c.cursor, screen, popup), c.topLeft) << c.name;
}

TEST(ViewRulesTest, DropDownPanelStaysInsideTheRightEdge)
{
    const QRect screen(0, 0, 1280, 800);
    // The panel is 350 wide and hangs from the icon's lower edge: 600 + 12 - 175 = 437.
    EXPECT_EQ(PanelNeoController::panelFrame(QRect(600, 0, 24, 24), screen, 460), QRect(437, 24, 350, 460));
    const QRect nearEdge = PanelNeoController::panelFrame(QRect(1260, 0, 24, 24), screen, 460);
    // QRect::right() is the last pixel inside, hence the added one. Centred, this panel would end
    // at 1447, so it is moved left until it ends at 1272.
    EXPECT_EQ(nearEdge.right() + 1, 1280 - 8);
}

} // namespace
