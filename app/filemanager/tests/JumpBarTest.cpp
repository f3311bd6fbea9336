// The jump bar over a small menu tree: the segment widths, the selection by
// index path (set, by entry, by a click in a level's menu), the segments
// shown for it, and a bar too narrow for them.
#include "app/filemanager/QSFPJumpBar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

using Path = QList<int>;

TEST(JumpBarLabelTest, WidthHasMarginsTextImageAndSeparator)
{
    struct WidthCase {
        bool hasImage;
        qreal textWidth;
        qreal imageWidth;
        bool last;
        int width;
    };
    const WidthCase cases[] = {
        {true, 40.2, 16, false, 15 + 41 + 16 + 7},
        {true, 40.2, 16, true, 15 + 41 + 16},
        {false, 40.2, 0, false, 10 + 41 + 7},
        {false, 0, 0, true, 10},
    };
    for (const WidthCase& c : cases)
        EXPECT_EQ(QSFPJumpBarLabel::idealWidth(c.hasImage, c.textWidth, c.imageWidth, c.last), c.width)
            << c.hasImage << ' ' << c.textWidth << ' ' << c.last;
}

// Level 1: A, separator, B; A's submenu: A1, A2; A2's submenu: A2x, A2y.
class JumpBarTest : public ::testing::Test {
protected:
    JumpBarTest()
    {
        a = top.addAction(QStringLiteral("A"));
        top.addSeparator();
        top.addAction(QStringLiteral("B"));
        auto* level2 = new QMenu(&top);
        a->setMenu(level2);
        level2->addAction(QStringLiteral("A1"));
        a2 = level2->addAction(QStringLiteral("A2"));
        auto* level3 = new QMenu(level2);
        a2->setMenu(level3);
        level3->addAction(QStringLiteral("A2x"));
        a2y = level3->addAction(QStringLiteral("A2y"));
        bar.resize(600, QSFPJumpBar::kNormalHeight);
    }

    QStringList shownTexts() const
    {
        QStringList texts;
        for (const QSFPJumpBarLabel* label : bar.labels())
            texts << label->text() + (label->isLastLabel() ? QStringLiteral("!") : QString());
        return texts;
    }

    QMenu top;
    QAction* a = nullptr;
    QAction* a2 = nullptr;
    QAction* a2y = nullptr;
    QSFPJumpBar bar;
};

TEST_F(JumpBarTest, KeepsItsHeightWhateverItIsGiven)
{
    bar.setGeometry(0, 0, 300, 50);
    EXPECT_EQ(bar.height(), QSFPJumpBar::kNormalHeight);
}

TEST_F(JumpBarTest, ANewTreeSelectsItsFirstEntryAndSaysSoAtOnce)
{
    QSignalSpy selected(&bar, &QSFPJumpBar::itemSelected);
    bar.setMenu(&top);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.at(0).at(0).value<Path>(), Path{0});
    EXPECT_EQ(bar.selectedItem(), a);
    EXPECT_EQ(shownTexts(), QStringList{"A!"});
    // The same tree again changes nothing; the same selection again is reported again.
    bar.setMenu(&top);
    EXPECT_EQ(selected.size(), 1);
    bar.setSelectedIndexPath({0});
    EXPECT_EQ(selected.size(), 2);
}

TEST_F(JumpBarTest, AnEntryIsSelectedByItsPathThroughTheLevels)
{
    bar.setMenu(&top);
    bar.selectItem(a2y);
    EXPECT_EQ(bar.selectedIndexPath(), (Path{0, 1, 1}));
    EXPECT_EQ(bar.itemAtIndexPath({0, 1, 1}), a2y);
    EXPECT_EQ(bar.itemAtIndexPath({0, 5}), nullptr);
    EXPECT_EQ(bar.itemAtIndexPath({2, 0}), nullptr);
    EXPECT_EQ(shownTexts(), (QStringList{"A", "A2", "A2y!"}));
    const QList<QSFPJumpBarLabel*> labels = bar.labels();
    EXPECT_EQ(labels.at(1)->level(), 2);
    EXPECT_EQ(labels.at(1)->indexInLevel(), 1);
    // An entry of another tree leaves the selection as it is.
    QMenu other;
    bar.selectItem(other.addAction(QStringLiteral("elsewhere")));
    EXPECT_EQ(bar.selectedIndexPath(), (Path{0, 1, 1}));
}

TEST_F(JumpBarTest, AClickInALevelsMenuKeepsTheLevelsAboveIt)
{
    bar.setMenu(&top);
    bar.selectItem(top.actions().at(2));
    bar.selectItem(a2);
    ASSERT_EQ(bar.labels().size(), 2);
    QSignalSpy selected(&bar, &QSFPJumpBar::itemSelected);
    // In the level-2 menu (A's), an entry of A2's submenu is chosen.
    QSFPJumpBarLabel* level2 = bar.labels().at(1);
    level2->menuClicked(a->menu(), a2y);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.at(0).at(0).value<Path>(), (Path{0, 1, 1}));
    // In the level-1 menu, B replaces the whole path.
    bar.labels().at(0)->menuClicked(&top, top.actions().at(2));
    EXPECT_EQ(bar.selectedIndexPath(), Path{2});
    EXPECT_EQ(shownTexts(), QStringList{"B!"});
}

TEST_F(JumpBarTest, AnEntryWithASubmenuIsChosenByAClickOrByReturn)
{
    // Closes menus left open, so a choice that did not happen fails the test instead of hanging it.
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [] {
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    guard.start(std::chrono::seconds(10));
    bar.setMenu(&top);
    bar.selectItem(top.actions().at(2));
    bar.show();
    // A click on A, which has a submenu, in the level-1 menu chooses A.
    QTimer::singleShot(0, [this] {
        auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_EQ(shown, &top);
        QTest::mouseClick(shown, Qt::LeftButton, {}, shown->actionGeometry(a).center());
    });
    bar.labels().at(0)->presentMenu();
    EXPECT_EQ(bar.selectedIndexPath(), Path{0});
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // Return on A2 in the level-2 menu chooses A2.
    bar.selectItem(a->menu()->actions().at(0));
    QTimer::singleShot(0, [this] {
        auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_EQ(shown, a->menu());
        shown->setActiveAction(a2);
        QTest::keyClick(shown, Qt::Key_Return);
    });
    bar.labels().at(1)->presentMenu();
    EXPECT_EQ(bar.selectedIndexPath(), (Path{0, 1}));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(JumpBarTest, ANarrowBarShortensItsSegments)
{
    bar.setMenu(&top);
    bar.selectItem(a2y);
    bar.show();
    EXPECT_FALSE(bar.isUnderIdealWidth());
    bar.resize(bar.sizeHint().width() - 20, QSFPJumpBar::kNormalHeight);
    EXPECT_TRUE(bar.isUnderIdealWidth());
    int right = 0;
    for (const QSFPJumpBarLabel* label : bar.labels()) {
        EXPECT_LE(label->width(), label->sizeHint().width());
        right = label->geometry().right();
    }
    EXPECT_LT(right, bar.width());
}

} // namespace
