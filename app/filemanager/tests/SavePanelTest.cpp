// The remote-folder chooser over scripted folders: the name that marks a
// matching folder, the preselection and the new-folder entries of sync mode,
// archive mode, the levels filled once on first highlight, and a service
// that gives no list.
#include "app/filemanager/QSFPJumpBar.h"
#include "app/filemanager/QSFPSavePanel.h"
#include "app/filemanager/tests/FakeRemoteFolders.h"

#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMenu>

namespace {

// The scripted folders answer within the call unless `held` is set, so most tests can check the
// menus right after shown() or highlight(), without an event loop.
class SavePanelTest : public ::testing::Test {
protected:
    SavePanelTest()
    {
        QDir().mkpath(home.filePath("Trip"));
        QFile(home.filePath("Trip/day.txt")).open(QIODevice::WriteOnly);
        // "/Empty" has no row of its own and so counts as having no subfolders. "/Docs/Trip"
        // repeats the name of a root folder, to show that only the root level is preselected.
        folders.tree = {{"/", {"/Docs", "/Trip", "/Empty"}}, {"/Docs", {"/Docs/2024", "/Docs/Trip"}},
                        {"/Trip", {"/Trip/Beach"}}};
    }

    // The chooser shown for one mode, its root level loaded.
    QSFPSavePanel& shown(std::function<void(QSFPSavePanel&)> mode)
    {
        panel = std::make_unique<QSFPSavePanel>(folders);
        // The mode has to be set between construction and show().
        mode(*panel);
        panel->show();
        return *panel;
    }

    // The titles of a folder's entries ("-" for a separator).
    QStringList titlesBelow(QAction* folder) const
    {
        QStringList titles;
        // An entry without a menu and one with an empty menu both give an empty list; a test that
        // must tell them apart checks menu() itself.
        if (folder && folder->menu()) {
            for (const QAction* entry : folder->menu()->actions())
                titles << (entry->isSeparator() ? QStringLiteral("-") : entry->text());
        }
        return titles;
    }

    QAction* root() const { return panel->jumpBar()->itemAtIndexPath({0}); }
    // The folder must have a menu. Returns null when no entry has the title.
    QAction* entry(QAction* folder, const QString& title) const
    {
        for (QAction* candidate : folder->menu()->actions()) {
            if (candidate->text() == title)
                return candidate;
        }
        return nullptr;
    }
    // Qt signals are public, so the test can emit the bar's own signal and have the panel react as
    // to a real highlight, with no menu opened.
    void highlight(QAction* item) { emit panel->jumpBar()->itemHighlighted(item); }

    platform::testing::TemporaryHome home;
    FakeRemoteFolders folders;
    // Declared after `folders`, which the panel holds by reference, so that the panel is destroyed
    // first.
    std::unique_ptr<QSFPSavePanel> panel;
};

TEST_F(SavePanelTest, TheNameThatMarksAMatchingFolder)
{
    // In the third case each path alone would give "Trip"; it is their number that turns the name
    // into "/". No path at all gives an empty name.
    const QList<std::pair<QStringList, QString>> cases = {
        {{home.filePath("Trip")}, "Trip"},
        {{home.filePath("Trip/day.txt")}, "Trip"},
        {{home.filePath("Trip"), home.filePath("Trip/day.txt")}, "/"},
        {{}, ""},
    };
    for (const auto& [paths, name] : cases)
        EXPECT_EQ(QSFPSavePanel::possibleRemoteFolderName(paths), name) << qPrintable(paths.join(' '));
}

TEST_F(SavePanelTest, SyncModePreselectsTheRootFolderOfTheLocalFoldersName)
{
    QSFPSavePanel& chooser = shown([&](QSFPSavePanel& p) { p.setForSync(home.filePath("Trip")); });
    EXPECT_EQ(chooser.messageText(), "Where do you want to sync\n\n" + home.filePath("Trip") + "?");
    // The root level already has a "Trip", so neither a separator nor a new entry follows.
    EXPECT_EQ(titlesBelow(root()), (QStringList{"Docs", "Trip", "Empty"}));
    EXPECT_EQ(chooser.selectedPath(), "/Trip");
    EXPECT_TRUE(chooser.isOkEnabled());
    // "Quarn Space" itself cannot be chosen for a sync; a folder again can.
    chooser.jumpBar()->selectItem(root());
    // selectedPath() follows the selection even where it may not be accepted; only isOkEnabled()
    // tells whether the path can be used.
    EXPECT_EQ(chooser.selectedPath(), "/");
    EXPECT_FALSE(chooser.isOkEnabled());
    chooser.jumpBar()->selectItem(entry(root(), "Docs"));
    EXPECT_TRUE(chooser.isOkEnabled());
}

TEST_F(SavePanelTest, SyncModeOffersANewFolderWhereNoneHasTheName)
{
    QDir().mkpath(home.filePath("Holiday"));
    QSFPSavePanel& chooser = shown([&](QSFPSavePanel& p) { p.setForSync(home.filePath("Holiday")); });
    // No root folder is named "Holiday", so the new entry comes last, behind a separator, and is
    // the one selected.
    EXPECT_EQ(titlesBelow(root()), (QStringList{"Docs", "Trip", "Empty", "-", "Holiday"}));
    EXPECT_EQ(chooser.selectedPath(), "/Holiday");
    EXPECT_TRUE(chooser.isOkEnabled());
    // A folder's level, filled when first highlighted, offers it too.
    QAction* docs = entry(root(), "Docs");
    highlight(docs);
    EXPECT_EQ(titlesBelow(docs), (QStringList{"2024", "Trip", "-", "Holiday"}));
    chooser.jumpBar()->selectItem(entry(docs, "Holiday"));
    // The new entry belongs to its level: the same name gives "/Holiday" in the root and
    // "/Docs/Holiday" here.
    EXPECT_EQ(chooser.selectedPath(), "/Docs/Holiday");
    // A folder with no folders in it opens nothing.
    EXPECT_EQ(entry(root(), "Empty")->menu(), nullptr);
}

TEST_F(SavePanelTest, ALevelIsAskedForOnce)
{
    shown([&](QSFPSavePanel& p) { p.setForSync(home.filePath("Trip")); });
    QAction* docs = entry(root(), "Docs");
    for (int i = 0; i < 3; ++i)
        highlight(docs);
    highlight(entry(root(), "Trip"));
    // "/" was asked for when the chooser was shown. The three highlights of "Docs" add one
    // question, not three.
    EXPECT_EQ(folders.asked, (QStringList{"/", "/Docs", "/Trip"}));
    // The match in a deeper level is not selected: the root level's stays.
    EXPECT_EQ(titlesBelow(docs), (QStringList{"2024", "Trip"}));
    EXPECT_EQ(panel->selectedPath(), "/Trip");
}

TEST_F(SavePanelTest, ArchiveModeAcceptsTheRootAndOffersNoNewFolder)
{
    QSFPSavePanel& chooser = shown([&](QSFPSavePanel& p) {
        // Two items give the name "/", which no folder has, so nothing is preselected and the root
        // stays chosen.
        p.setForArchive({home.filePath("Trip/day.txt"), home.filePath("Trip")});
    });
    EXPECT_EQ(chooser.messageText(), "Do you want to archive selected files?");
    EXPECT_EQ(chooser.selectedPath(), "/");
    EXPECT_TRUE(chooser.isOkEnabled());
    EXPECT_EQ(titlesBelow(root()), (QStringList{"Docs", "Trip", "Empty"}));
    highlight(entry(root(), "Trip"));
    EXPECT_EQ(titlesBelow(entry(root(), "Trip")), QStringList{"Beach"});

    // Never shown: the message depends on the mode alone, and a single item is named in it by its
    // path.
    QSFPSavePanel one(folders);
    one.setForArchive({home.filePath("Trip/day.txt")});
    EXPECT_EQ(one.messageText(), "Do you want to archive\n\n" + home.filePath("Trip/day.txt") + "?");
}

TEST_F(SavePanelTest, AnAnswerArrivingLaterFillsTheLevelAndSelectsTheMatch)
{
    // Set before the chooser is shown, so that the question for the root level is already held
    // back.
    folders.held = true;
    QSFPSavePanel& chooser = shown([&](QSFPSavePanel& p) { p.setForSync(home.filePath("Trip")); });
    EXPECT_EQ(chooser.pendingLevels(), 1);
    EXPECT_EQ(chooser.selectedPath(), "/");
    // Until the answer comes the root is selected, which a sync may not use, so OK stays off.
    EXPECT_FALSE(chooser.isOkEnabled());
    // Runs the held replies within this call, so the level is filled when it returns.
    folders.release();
    EXPECT_EQ(chooser.pendingLevels(), 0);
    EXPECT_EQ(chooser.selectedPath(), "/Trip");
    EXPECT_TRUE(chooser.isOkEnabled());
    // An answer for a window already gone reaches nothing.
    panel.reset();
    folders.held = true;
    QSFPSavePanel& again = shown([&](QSFPSavePanel& p) { p.setForSync(home.filePath("Trip")); });
    (void)again;
    // The panel goes while its answer is still held. The release below then calls a reply whose
    // window no longer exists, and it must do nothing.
    panel.reset();
    folders.release();
}

TEST_F(SavePanelTest, NoListFromTheServiceSaysSoAndAsksAgainLater)
{
    // The level comes back with `answered` false, which differs from an answered level that has no
    // folders.
    folders.silent = {"/"};
    QSFPSavePanel& chooser = shown([&](QSFPSavePanel& p) { p.setForArchive({home.filePath("Trip")}); });
    EXPECT_TRUE(titlesBelow(root()).isEmpty());
    EXPECT_FALSE(chooser.noteText().isEmpty());
    // The empty menu has to stay, since a later highlight asks again only through an entry that
    // still has one.
    ASSERT_NE(root()->menu(), nullptr);
    folders.silent.clear();
    highlight(root());
    EXPECT_EQ(titlesBelow(root()), (QStringList{"Docs", "Trip", "Empty"}));
    // Two questions for the same folder: a level that got no list does not count as loaded.
    EXPECT_EQ(folders.asked, (QStringList{"/", "/"}));
}

TEST_F(SavePanelTest, NoListInSyncModeStillOffersTheNewFolder)
{
    folders.silent = {"/"};
    QSFPSavePanel& chooser = shown([&](QSFPSavePanel& p) { p.setForSync(home.filePath("Trip")); });
    // With no list, the "Trip" shown here is the new-folder entry, not a folder found; the
    // separator stands before it even though nothing precedes it.
    EXPECT_EQ(titlesBelow(root()), (QStringList{"-", "Trip"}));
    EXPECT_EQ(chooser.selectedPath(), "/Trip");
}

} // namespace
