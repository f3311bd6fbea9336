// A change list that tells this computer's own additions after the other computer's rename of their folder.
#include "core/client/QVAdditionsMadeAhead.h"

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

QVariantMap made(const char* type, const char* path, double mtime, qint64 size = 0)
{
    QVariantMap change = entry(type, path);
    change.insert("metadata", QVariantMap{{"directory", QString::fromUtf8(type) == "mkdir"}, {"mtime", mtime}, {"size", size}});
    return change;
}

// /s/x as both computers knew it, with a folder and a file this computer has
// just made there (the tree took them when the server made them).
DirSnapshot treeWithOwnAdditions()
{
    DirSnapshot tree;
    tree.setRoot(DSNodeCreate("/", 0, 0, 0, DSNodeTypeDirectory));
    const auto folder = [](qint64 mtime) {
        return QVariantMap{{NSFileType, NSFileTypeDirectory}, {NSFileModificationDate, QDateTime::fromSecsSinceEpoch(mtime)}};
    };
    const auto file = [](qint64 size, qint64 mtime) {
        return QVariantMap{{NSFileType, NSFileTypeRegular}, {NSFileSize, size},
                           {NSFileModificationDate, QDateTime::fromSecsSinceEpoch(mtime)}};
    };
    tree.addItemAtPath("/s", folder(1));
    tree.addItemAtPath("/s/x", folder(1));
    tree.addItemAtPath("/s/x/f.txt", file(3, 1));
    tree.addItemMadeHere("/s/x/mine", folder(50));
    tree.addItemMadeHere("/s/x/up.txt", file(7, 60));
    // Known before, sent again by this computer as it was (an edit that kept its size and time).
    tree.addItemMadeHere("/s/x/f.txt", file(3, 1));
    return tree;
}

struct StrayCase {
    const char* name;
    QVariantList listed;
    QStringList strays;
};

void PrintTo(const StrayCase& c, std::ostream* out) { *out << c.name; }

const StrayCase kCases[] = {
    {"AFolderMadeHereAfterTheRenameHasNoCopyUnderTheNewName",
     {entry("rename", "/s/x", "/s/y"), made("mkdir", "/s/x", 99), made("mkdir", "/s/x/mine", 50.4)},
     {"/s/y/mine"}},
    {"AFileSentHereAfterTheRenameHasNoCopyUnderTheNewName",
     {entry("rename", "/s/x", "/s/y"), made("add", "/s/x/up.txt", 60, 7)},
     {"/s/y/up.txt"}},
    {"WhatWasMadeBeforeTheRenameMovesWithIt",
     {made("mkdir", "/s/x/mine", 50), made("add", "/s/x/up.txt", 60, 7), entry("rename", "/s/x", "/s/y")},
     {}},
    {"AFileKnownBeforeAndSentAgainAfterTheRenameWentAlongWithIt",
     {entry("rename", "/s/x", "/s/y"), made("add", "/s/x/f.txt", 1, 3)},
     {}},
    {"AnotherFolderMadeAtTheOldPlaceLeavesTheMovedOneThere",
     {entry("rename", "/s/x", "/s/y"), made("mkdir", "/s/x/mine", 70)},
     {}},
    {"AnotherFileMadeAtTheOldPlaceLeavesTheMovedOneThere",
     {entry("rename", "/s/x", "/s/y"), made("add", "/s/x/up.txt", 60, 8)},
     {}},
    {"AFileWhereTheTreeHoldsAFolderIsAnotherItem",
     {entry("rename", "/s/x", "/s/y"), made("add", "/s/x/mine", 50, 0)},
     {}},
    {"SomethingLaterAtTheCopysPlaceLeavesItAlone",
     {entry("rename", "/s/x", "/s/y"), made("mkdir", "/s/x/mine", 50), made("mkdir", "/s/y/mine/sub", 80)},
     {}},
    {"AFolderAboveTheCopyMovedOnLeavesItAlone",
     {entry("rename", "/s/x", "/s/y"), made("mkdir", "/s/x/mine", 50), entry("rename", "/s/y", "/s/z")},
     {}},
    {"AMoveIntoTheTrashHasNoCopy",
     {entry("move", "/s/x", "/Trash/x"), made("mkdir", "/s/x/mine", 50)},
     {}},
    // This computer's own rename, already in the tree: the tree lacks its source.
    {"AMoveTheTreeMadeAheadHasNoCopy",
     {entry("rename", "/s/gone", "/s/x"), made("mkdir", "/s/gone/mine", 50)},
     {}},
};

class AdditionsMadeAhead : public ::testing::TestWithParam<StrayCase> {};

TEST_P(AdditionsMadeAhead, StrayCopiesAreNamed)
{
    const StrayCase& c = GetParam();
    EXPECT_EQ(QVAdditionsMadeAhead::strayCopies(c.listed, treeWithOwnAdditions()), c.strays);
}

INSTANTIATE_TEST_SUITE_P(Lists, AdditionsMadeAhead, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StrayCase>& info) { return std::string(info.param.name); });

// Applied to the tree, the list leaves this computer's folder at the old
// place only, where the server holds it, and the rest under the new name.
TEST(AdditionsMadeAheadOnTheTree, TheOwnFolderStaysAtTheOldPlaceOnly)
{
    DirSnapshot tree = treeWithOwnAdditions();
    const QVariantList listed{entry("rename", "/s/x", "/s/y"), made("mkdir", "/s/x", 99), made("mkdir", "/s/x/mine", 50)};
    const QStringList strays = QVAdditionsMadeAhead::strayCopies(listed, tree);
    ASSERT_TRUE(tree.updateWithArray(listed));
    for (const QString& stray : strays)
        tree.removeItemAtPath(stray);
    EXPECT_EQ(tree.nodeAtFullpath("/s/y/mine"), nullptr);
    EXPECT_NE(tree.nodeAtFullpath("/s/x/mine"), nullptr);
    EXPECT_NE(tree.nodeAtFullpath("/s/y/f.txt"), nullptr);
    EXPECT_NE(tree.nodeAtFullpath("/s/y/up.txt"), nullptr);
}

} // namespace
