// A change list read against a cached tree that this computer's own move changed already.
#include "core/client/QVMovesMadeAhead.h"

#include "core/client/tests/ChangeListEntries.h"
#include "core/snapshot/DSNode.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/snapshot/FileAttributeKeys.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace {

QVariantMap entry(const char* type, const char* path, const char* additional = nullptr)
{
    return changeEntry(type, path, additional);
}

// A tree holding these folders and files.
DirSnapshot treeOf(std::initializer_list<const char*> folders, std::initializer_list<const char*> files)
{
    DirSnapshot tree;
    tree.setRoot(DSNodeCreate("/", 0, 0, 0, DSNodeTypeDirectory));
    const QVariantMap folder{{NSFileType, NSFileTypeDirectory}, {NSFileModificationDate, QDateTime::fromSecsSinceEpoch(1)}};
    const QVariantMap file{{NSFileType, NSFileTypeRegular}, {NSFileSize, 3}, {NSFileModificationDate, QDateTime::fromSecsSinceEpoch(1)}};
    for (const char* path : folders)
        tree.addItemAtPath(QString::fromUtf8(path), folder);
    for (const char* path : files)
        tree.addItemAtPath(QString::fromUtf8(path), file);
    return tree;
}

// The tree after this computer renamed /s/old to /s/new (and /s/a to /s/b)
// and deleted /s/del/sub, then /s/del, by way of the trash, which put back
// /s/del/kept.txt.
DirSnapshot treeAfterOwnRename()
{
    DirSnapshot tree = treeOf({"/s", "/s/new", "/s/b", "/s/other", "/s/del/sub"},
                              {"/s/new/f.txt", "/s/new/g.txt", "/s/b/h.txt", "/s/other/i.txt", "/s/del/kept.txt"});
    tree.moveItemMadeHere("/s/del/sub", "/Trash/sub");
    tree.moveItemMadeHere("/s/del", "/Trash/del");
    tree.moveItemMadeHere("/Trash/del/kept.txt", "/s/del/kept.txt");
    tree.removeItemAtPath("/Trash/del");
    return tree;
}

struct ListCase {
    const char* name;
    QVariantList listed;
    QVariantList read;
};

void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

const ListCase kCases[] = {
    {"ADeleteBeforeTheOwnRenameIsReadBelowTheNewName",
     {entry("move", "/s/old/f.txt", "/Trash/f.txt"), entry("rename", "/s/old", "/s/new")},
     {entry("move", "/s/new/f.txt", "/Trash/f.txt"), entry("rename", "/s/old", "/s/new")}},
    {"AdditionsAndMovesIntoTheFolderFollowIt",
     {entry("mkdir", "/s/old/d"), entry("add", "/s/old/d/n.txt"), entry("move", "/s/other/i.txt", "/s/old/i.txt"),
      entry("rename", "/s/old", "/s/new")},
     {entry("mkdir", "/s/new/d"), entry("add", "/s/new/d/n.txt"), entry("move", "/s/other/i.txt", "/s/new/i.txt"),
      entry("rename", "/s/old", "/s/new")}},
    {"WhatComesAfterTheRenameIsAFolderMadeAgain",
     {entry("rename", "/s/old", "/s/new"), entry("mkdir", "/s/old"), entry("add", "/s/old/f.txt")},
     {entry("rename", "/s/old", "/s/new"), entry("mkdir", "/s/old"), entry("add", "/s/old/f.txt")}},
    {"TheFolderMadeInTheListIsReadThereAndWhatCameBeforeItStays",
     {entry("delete", "/s/old/f.txt"), entry("mkdir", "/s/old"), entry("add", "/s/old/g.txt"),
      entry("rename", "/s/old", "/s/new")},
     {entry("delete", "/s/old/f.txt"), entry("mkdir", "/s/new"), entry("add", "/s/new/g.txt"),
      entry("rename", "/s/old", "/s/new")}},
    {"AFolderRenamedTwiceHereIsFollowedThroughBoth",
     {entry("delete", "/s/first/f.txt"), entry("rename", "/s/first", "/s/old"), entry("delete", "/s/old/g.txt"),
      entry("rename", "/s/old", "/s/new")},
     {entry("delete", "/s/new/f.txt"), entry("rename", "/s/first", "/s/new"), entry("delete", "/s/new/g.txt"),
      entry("rename", "/s/old", "/s/new")}},
    // The tree still holds the source: the other computer's rename, read in turn.
    {"AMoveTheTreeHasNotMadeLeavesTheListAlone",
     {entry("delete", "/s/other/i.txt"), entry("rename", "/s/other", "/s/elsewhere")},
     {entry("delete", "/s/other/i.txt"), entry("rename", "/s/other", "/s/elsewhere")}},
    {"AMoveIntoTheTrashLeavesTheListAlone",
     {entry("delete", "/s/gone/f.txt"), entry("move", "/s/gone", "/Trash/gone")},
     {entry("delete", "/s/gone/f.txt"), entry("move", "/s/gone", "/Trash/gone")}},
    {"WhatCameBeforeTheOwnDeleteIsReadInTheTrash",
     {entry("add", "/s/del/n.txt"), entry("move", "/s/del", "/Trash/del"), entry("mkdir", "/s/del"),
      entry("move", "/Trash/del/kept.txt", "/s/del/kept.txt")},
     {entry("add", "/Trash/del/n.txt"), entry("move", "/s/del", "/Trash/del"), entry("mkdir", "/s/del"),
      entry("move", "/Trash/del/kept.txt", "/s/del/kept.txt")}},
    {"AnOwnDeleteInsideTheFolderKeepsItsEntryAndWhatCameBeforeIt",
     {entry("add", "/s/del/sub/n.txt"), entry("move", "/s/del/sub", "/Trash/sub"), entry("add", "/s/del/m.txt"),
      entry("move", "/s/del", "/Trash/del")},
     {entry("add", "/Trash/sub/n.txt"), entry("move", "/s/del/sub", "/Trash/sub"), entry("add", "/Trash/del/m.txt"),
      entry("move", "/s/del", "/Trash/del")}},
    // The destination was another item before the entry that names it.
    {"AnEntryAboutTheDestinationEndsTheFollowing",
     {entry("delete", "/s/a/x.txt"), entry("add", "/s/b/h.txt"), entry("delete", "/s/a/y.txt"),
      entry("rename", "/s/a", "/s/b")},
     {entry("delete", "/s/a/x.txt"), entry("add", "/s/b/h.txt"), entry("delete", "/s/b/y.txt"),
      entry("rename", "/s/a", "/s/b")}},
    {"AFolderMadeAboveTheSourceEndsTheFollowing",
     {entry("delete", "/s/p/old/f.txt"), entry("mkdir", "/s/p"), entry("delete", "/s/p/old/g.txt"),
      entry("move", "/s/p/old", "/s/new")},
     {entry("delete", "/s/p/old/f.txt"), entry("mkdir", "/s/p"), entry("delete", "/s/new/g.txt"),
      entry("move", "/s/p/old", "/s/new")}},
};

class MovesMadeAhead : public ::testing::TestWithParam<ListCase> {};

TEST_P(MovesMadeAhead, ListIsReadAgainstTheTree)
{
    const ListCase& c = GetParam();
    const DirSnapshot tree = treeAfterOwnRename();
    EXPECT_EQ(QVMovesMadeAhead::follow(c.listed, tree), c.read);
}

INSTANTIATE_TEST_SUITE_P(Lists, MovesMadeAhead, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

// Applied to the tree, a delete made before the own rename leaves no file
// that the server no longer holds.
TEST(MovesMadeAheadOnTheTree, TheDeletedFileLeavesTheRenamedFolder)
{
    DirSnapshot tree = treeAfterOwnRename();
    const QVariantList listed{entry("move", "/s/old/f.txt", "/Trash/f.txt"), entry("rename", "/s/old", "/s/new")};
    ASSERT_TRUE(tree.updateWithArray(QVMovesMadeAhead::follow(listed, tree)));
    EXPECT_EQ(tree.nodeAtFullpath("/s/new/f.txt"), nullptr);
    EXPECT_NE(tree.nodeAtFullpath("/s/new/g.txt"), nullptr);
}

// This computer's own upload just before its delete by way of the trash
// went with the folder; what the delete put back stays.
TEST(MovesMadeAheadOnTheTree, TheOwnDeleteTakesWhatCameBeforeItAndLeavesWhatCameBack)
{
    DirSnapshot tree = treeAfterOwnRename();
    const QVariantMap file{{"directory", false}, {"mtime", 1.0}, {"size", 3}};
    QVariantMap upload = entry("add", "/s/del/n.txt");
    upload.insert("metadata", file);
    const QVariantList listed{upload, entry("move", "/s/del", "/Trash/del"), entry("delete", "/Trash/del")};
    ASSERT_TRUE(tree.updateWithArray(QVMovesMadeAhead::follow(listed, tree)));
    EXPECT_EQ(tree.nodeAtFullpath("/s/del/n.txt"), nullptr);
    EXPECT_NE(tree.nodeAtFullpath("/s/del/kept.txt"), nullptr);
    EXPECT_EQ(tree.nodeAtFullpath("/Trash/del"), nullptr);
}

// The entry of the own delete of a subfolder uses up its note: the other
// computer's later delete of a folder made again at that place, into the
// same name in the trash, is a delete like any other.
TEST(MovesMadeAheadOnTheTree, AnOwnDeleteInsideAFolderDeletedLaterMeetsItsEntry)
{
    DirSnapshot tree = treeAfterOwnRename();
    const QVariantList listed{entry("move", "/s/del/sub", "/Trash/sub"), entry("move", "/s/del", "/Trash/del")};
    ASSERT_TRUE(tree.updateWithArray(QVMovesMadeAhead::follow(listed, tree)));
    EXPECT_FALSE(tree.isTrashMoveMadeHere("/s/del/sub", "/Trash/sub"));
    EXPECT_FALSE(tree.isTrashMoveMadeHere("/s/del", "/Trash/del"));
}

// The other computer made a folder in /s/other and moved a file into it; this
// computer's delete of /s/other by way of the trash put that folder back.
// The list's entries before the delete are read in the trash, which this
// tree no longer holds: they must not replace what came back.
TEST(MovesMadeAheadOnTheTree, WhatADeletePutBackKeepsWhatTheOtherComputerMovedIntoIt)
{
    DirSnapshot tree = treeAfterOwnRename();
    tree.moveItemMadeHere("/s/other", "/Trash/other");
    tree.addItemAtPath("/Trash/other/d", {{NSFileType, NSFileTypeDirectory}});
    tree.moveItemAtPath("/Trash/other/i.txt", "/Trash/other/d/i.txt");
    tree.moveItemMadeHere("/Trash/other/d", "/s/other/d");
    tree.removeItemAtPath("/Trash/other");
    const QVariantMap folder{{"directory", true}, {"mtime", 1.0}, {"size", 0}};
    QVariantMap made = entry("mkdir", "/s/other/d");
    made.insert("metadata", folder);
    QVariantMap madeAgain = entry("mkdir", "/s/other");
    madeAgain.insert("metadata", folder);
    const QVariantList listed{made, entry("move", "/s/other/i.txt", "/s/other/d/i.txt"),
                              entry("move", "/s/other", "/Trash/other"), madeAgain,
                              entry("move", "/Trash/other/d", "/s/other/d"), entry("delete", "/Trash/other")};
    ASSERT_TRUE(tree.updateWithArray(QVMovesMadeAhead::follow(listed, tree)));
    EXPECT_NE(tree.nodeAtFullpath("/s/other/d/i.txt"), nullptr);
    EXPECT_EQ(tree.nodeAtFullpath("/Trash/other"), nullptr);
    EXPECT_FALSE(tree.trashMovesMadeHere().contains({"/Trash/other/d", "/s/other/d"})) << "its entry came";
}

// This computer renamed /c/old to /c/new, then /c/other to the name just
// freed. The list tells the first rename, what the other computer did in the
// folder before it, then the second rename: the tree's /c/old is the second
// rename's folder and stays where it is.
TEST(MovesMadeAheadOnTheTree, ANamePassedOnHereKeepsWhatTheLaterRenameBroughtThere)
{
    DirSnapshot tree = treeOf({"/c", "/c/new", "/c/old"}, {"/c/new/f.txt", "/c/new/g.txt", "/c/old/o.txt"});
    const QVariantList listed{entry("delete", "/c/old/g.txt"), entry("rename", "/c/old", "/c/new"),
                              entry("rename", "/c/other", "/c/old")};

    QList<qsizetype> madeOverAgain;
    const QVariantList read = QVMovesMadeAhead::follow(listed, tree, &madeOverAgain);
    EXPECT_EQ(read, (QVariantList{entry("delete", "/c/new/g.txt"), entry("rename", "/c/old", "/c/new"),
                                  entry("rename", "/c/other", "/c/old")}));
    EXPECT_EQ(madeOverAgain, QList<qsizetype>{1});
    ASSERT_TRUE(tree.updateWithArray(QVMovesMadeAhead::without(read, madeOverAgain)));
    EXPECT_NE(tree.nodeAtFullpath("/c/old/o.txt"), nullptr);
    EXPECT_NE(tree.nodeAtFullpath("/c/new/f.txt"), nullptr);
    EXPECT_EQ(tree.nodeAtFullpath("/c/new/g.txt"), nullptr);
    EXPECT_EQ(tree.nodeAtFullpath("/c/new/o.txt"), nullptr);
}

// This computer moved /c/n into /c/P and renamed /c/h to /c/n. Before the
// server made the move, the other computer's delete of /c/P went to the trash
// and put /c/P back (for what it had not seen there): the tree, which took
// /c/P/n along to the trash with its folder, no longer holds what the server
// does, and the tree is out of step with the list, as for a move of which it
// knows neither end.
TEST(MovesMadeAheadOnTheTree, AMoveMadeOverAgainIntoAFolderTrashedBeforeItIsOutOfStep)
{
    DirSnapshot tree = treeOf({"/c", "/c/P"}, {"/c/P/n", "/c/n"});
    QVariantMap putBack = entry("mkdir", "/c/P");
    putBack.insert("metadata", QVariantMap{{"directory", true}, {"mtime", 1.0}, {"size", 0}});
    const QVariantList listed{entry("move", "/c/P", "/Trash/P"), putBack,
                              entry("move", "/c/n", "/c/P/n"), entry("delete", "/Trash/P"),
                              entry("rename", "/c/h", "/c/n")};
    QList<qsizetype> madeOverAgain;
    const QVariantList read = QVMovesMadeAhead::follow(listed, tree, &madeOverAgain);
    ASSERT_EQ(madeOverAgain, QList<qsizetype>{2});
    EXPECT_FALSE(QVMovesMadeAhead::patch(&tree, read, madeOverAgain));

    // Made into the folder after its delete: the item stays where the move took it.
    DirSnapshot later = treeOf({"/c", "/c/P"}, {"/c/P/n", "/c/n"});
    const QVariantList afterDelete{entry("move", "/c/n", "/c/P/n"), entry("rename", "/c/h", "/c/n")};
    madeOverAgain.clear();
    ASSERT_TRUE(QVMovesMadeAhead::patch(&later, QVMovesMadeAhead::follow(afterDelete, later, &madeOverAgain),
                                        madeOverAgain));
    EXPECT_EQ(madeOverAgain, QList<qsizetype>{0});
    EXPECT_NE(later.nodeAtFullpath("/c/P/n"), nullptr);
    EXPECT_NE(later.nodeAtFullpath("/c/n"), nullptr);
}

// This computer deleted /c/x.y and renamed /c/P to that name. The list tells
// of a file the other computer added to /c/P before, then of the delete and
// the rename: the file is read below the new name, past the delete of the
// folder that had the name before, and the rename moves nothing again.
TEST(MovesMadeAheadOnTheTree, AnOwnRenameOntoANameDeletedHereTakesWhatCameBeforeBoth)
{
    DirSnapshot tree = treeOf({"/c", "/c/x.y", "/c/P"}, {"/c/x.y/old.txt", "/c/P/semi.txt"});
    tree.moveItemMadeHere("/c/x.y", "/Trash/x.y");
    tree.moveItemMadeHere("/c/P", "/c/x.y");
    const QVariantMap file{{"directory", false}, {"mtime", 1.0}, {"size", 3}};
    QVariantMap added = entry("add", "/c/P/x");
    added.insert("metadata", file);
    const QVariantList listed{added, entry("move", "/c/x.y", "/Trash/x.y"), entry("delete", "/Trash/x.y"),
                              entry("rename", "/c/P", "/c/x.y")};
    ASSERT_TRUE(tree.updateWithArray(QVMovesMadeAhead::follow(listed, tree)));
    EXPECT_NE(tree.nodeAtFullpath("/c/x.y/semi.txt"), nullptr);
    EXPECT_NE(tree.nodeAtFullpath("/c/x.y/x"), nullptr);
    EXPECT_EQ(tree.nodeAtFullpath("/c/P"), nullptr);
    EXPECT_EQ(tree.nodeAtFullpath("/c/x.y/old.txt"), nullptr);
}

// The other computer renamed a file in /c/old while this computer renamed
// the folder to /c/new, where the tree holds both names: the file's rename is
// read below the new name and is the other computer's still.
TEST(MovesMadeAheadOnTheTree, AnEntryReadBelowAnOwnRenameIsNoNamePassedOn)
{
    const DirSnapshot tree = treeOf({"/c", "/c/new"}, {"/c/new/g.txt", "/c/new/h.txt"});
    const QVariantList listed{entry("rename", "/c/old/g.txt", "/c/old/h.txt"), entry("rename", "/c/old", "/c/new")};

    QList<qsizetype> madeOverAgain;
    EXPECT_EQ(QVMovesMadeAhead::follow(listed, tree, &madeOverAgain),
              (QVariantList{entry("rename", "/c/new/g.txt", "/c/new/h.txt"), entry("rename", "/c/old", "/c/new")}));
    EXPECT_TRUE(madeOverAgain.isEmpty());
}

} // namespace
