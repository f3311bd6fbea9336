// The folder list's cells: a pull-down for several ways to add a row, a plain
// button for one, and a chosen item handed to the caller with the cell.
#include "app/widgets/QVFolderNeoCell.h"
#include "app/widgets/QVFolderPopupNeoButtonCell.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QToolButton>

#include <memory>

namespace {

// One call of the handler as a test records it: the chosen item and the cell that passed it on.
struct Choice {
    QAction* item = nullptr;
    QVFolderPopupNeoButtonCell* cell = nullptr;
};

TEST(FolderCellsTest, SeveralItemsMakeAPullDownAndFewerThePlainButton)
{
    struct Case {
        int items;
        bool popup;
    };
    // The counts cover both sides of the border: 1 is the last to give the plain button, 2 the
    // first to give the pull-down.
    for (const Case& c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{3, true}}) {
        SCOPED_TRACE(c.items);
        QVFolderPopupNeoButtonCell cell;
        // A child counts as visible only while its parent is shown, so without this both buttons
        // would read as hidden.
        cell.show();
        QList<QAction*> items;
        for (int i = 0; i < c.items; ++i)
            items << new QAction(QStringLiteral("item %1").arg(i), &cell);
        cell.setMenuItems(items, [](QAction*, QVFolderPopupNeoButtonCell*) {}, &cell);
        EXPECT_EQ(cell.popupButton()->isVisible(), c.popup);
        EXPECT_EQ(cell.button()->isVisible(), !c.popup);
        if (!c.popup)
            continue;
        const QList<QAction*> entries = cell.popupButton()->menu()->actions();
        // The face entry is listed although it is invisible, so two items make three entries.
        ASSERT_EQ(entries.size(), c.items + 1);
        EXPECT_TRUE(entries.front()->text().isEmpty());
        EXPECT_FALSE(entries.front()->icon().isNull());
        // Past the face, the menu must hold the caller's own action objects in the order given.
        EXPECT_EQ(entries.mid(1), items);
    }
}

TEST(FolderCellsTest, AChosenItemReachesTheCallerWhileItLives)
{
    QVFolderPopupNeoButtonCell cell;
    QList<QAction*> items{new QAction(QStringLiteral("Folder"), &cell), new QAction(QStringLiteral("Practice"), &cell)};
    std::vector<Choice> chosen;
    // Held separately so that the test can destroy the caller while the cell and its items live
    // on.
    auto caller = std::make_unique<QObject>();
    cell.setMenuItems(items, [&](QAction* item, QVFolderPopupNeoButtonCell* from) { chosen.push_back({item, from}); },
                      caller.get());
    // trigger() emits the signal directly, so the menu need not be open.
    items[1]->trigger();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].item, items[1]);
    EXPECT_EQ(chosen[0].cell, &cell);
    // Set up again (the table reuses cells): one choice is one call.
    cell.setMenuItems(items, [&](QAction* item, QVFolderPopupNeoButtonCell* from) { chosen.push_back({item, from}); },
                      caller.get());
    items[0]->trigger();
    EXPECT_EQ(chosen.size(), 2u);
    caller.reset();
    // The item is still connected to the cell, but the cell's pointer to the caller is now null,
    // so the count stays at 2.
    items[0]->trigger();
    EXPECT_EQ(chosen.size(), 2u);
}

TEST(FolderCellsTest, ARowCellHoldsItsTextAndButton)
{
    QVFolderNeoCell cell;
    ASSERT_NE(cell.textField(), nullptr);
    ASSERT_NE(cell.button(), nullptr);
    // It starts without a parent; joining the layout in setButton() makes the cell its parent and
    // owner.
    auto* replacement = new QToolButton;
    cell.setButton(replacement);
    EXPECT_EQ(cell.button(), replacement);
    EXPECT_EQ(replacement->parentWidget(), &cell);
}

} // namespace
