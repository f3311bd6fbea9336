// The lazy tree over a snapshot: listing on demand, the last-place folder,
// the folder tree, finding rows by whole components, the upkeep calls and
// in-place names.
#include "app/browserkit/SnapshotTreeModel.h"

#include "app/browserkit/tests/SnapshotFixture.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QSignalSpy>

namespace {

using namespace browserkit::testing;

// The title names the root row of a folder tree, and the path marks the folder that is treated as
// the trash. The format name must match the one used to read dragged paths back in the drop test.
SnapshotTreeModel::Options spaceOptions()
{
    return {"QuarnSpace", QStringLiteral("/Trash"), "application/x-test-paths", {}, {}, {}};
}

// Reads just the rows the model already has and fetches nothing, so a folder that is not listed
// yet gives an empty list.
QStringList titles(const SnapshotTreeModel& model, const QModelIndex& parent = {})
{
    QStringList list;
    for (int row = 0; row < model.rowCount(parent); ++row)
        list << model.index(row, 0, parent).data().toString();
    return list;
}

class TreeModel : public ::testing::Test {
protected:
    // Gives the model its snapshot first and then shows the children of "/" as the top rows,
    // without a row for the root itself.
    void SetUp() override
    {
        snapshot = mixedSnapshot();
        model.setSnapshot(snapshot);
        model.showRootPath("/");
    }

    std::shared_ptr<DirSnapshot> snapshot;
    SnapshotTreeModel model{spaceOptions(), nullptr};
};

TEST_F(TreeModel, ListsFoldersWhenAskedAndPutsTheTrashLast)
{
    // The trash was added to the snapshot first but shows last. Unlike the icon grid, the tree
    // keeps the extension of "Tools.app".
    EXPECT_EQ(titles(model), QStringList({"Docs", "Documents", "Photos", "Tools.app", "readme.txt", "Trash"}));
    const QModelIndex documents = model.indexForPath("/Documents");
    ASSERT_TRUE(documents.isValid());
    // Finding the row of a folder does not list that folder; its rows come with fetchMore.
    EXPECT_EQ(model.rowCount(documents), 0);
    model.fetchMore(documents);
    // Row 0 is "Work", because the fixture adds it to /Documents before notes.md.
    const QModelIndex work = model.index(0, 0, documents);
    ASSERT_TRUE(work.isValid());
    EXPECT_EQ(model.rowCount(work), 0) << "a folder lists itself only when asked";
    // hasChildren is true while the row count is still 0, which lets a view offer to expand a
    // folder before it is listed.
    EXPECT_TRUE(model.hasChildren(work));
    EXPECT_TRUE(model.canFetchMore(work));
    model.fetchMore(work);
    // Without a sort the rows keep the snapshot's order, so the file comes before the folder
    // "Old".
    EXPECT_EQ(titles(model, work), QStringList({"plan.odt", "Old"}));
    EXPECT_FALSE(model.canFetchMore(work));

    // The trash never expands, packages are file rows with "application" as size, empty folders do not expand.
    const QModelIndex trash = model.indexForPath("/Trash");
    EXPECT_FALSE(model.hasChildren(trash));
    const QModelIndex tools = model.indexForPath("/Tools.app");
    EXPECT_FALSE(model.isFolderAt(tools));
    EXPECT_EQ(model.index(tools.row(), SnapshotTreeModel::SizeColumn).data().toString(), "application");
    // An empty folder is known to be empty without being fetched first.
    EXPECT_FALSE(model.hasChildren(model.indexForPath("/Photos")));
    EXPECT_EQ(model.index(model.indexForPath("/readme.txt").row(), SnapshotTreeModel::SizeColumn).data().toString(),
              "2 KB");
}

TEST_F(TreeModel, FindsRowsByWholeComponents)
{
    // "/Docs" is a character prefix of "/Documents/Work" but not a folder on its way.
    const QModelIndex work = model.indexForPath("/Documents/Work");
    // The two rows are "Work" and "notes.md", listed as a side effect of looking for a path below
    // them.
    EXPECT_EQ(model.rowCount(model.indexForPath("/Documents")), 2) << "the folders on the way are listed";
    ASSERT_TRUE(work.isValid());
    EXPECT_EQ(model.pathAt(work), "/Documents/Work");
    EXPECT_EQ(model.rowCount(model.indexForPath("/Docs")), 0) << "the sibling was not entered";
    // Part of a name finds nothing, neither at the top nor further down.
    EXPECT_FALSE(model.indexForPath("/Doc").isValid());
    EXPECT_FALSE(model.indexForPath("/Documents/Wor").isValid());
}

TEST_F(TreeModel, SortingOrdersEveryListedFolderAndTheTrashTakesItsPlace)
{
    // The lookup lists /Documents on its way and fetchMore lists "Work", so the sort has rows on
    // three levels to order.
    model.fetchMore(model.indexForPath("/Documents/Work"));
    // A persistent index is needed here, as an ordinary one would keep its old row number after
    // the sort.
    const QPersistentModelIndex plan = model.indexForPath("/Documents/Work/plan.odt");
    model.sort(SnapshotTreeModel::NameColumn, Qt::DescendingOrder);
    // Letter case is ignored: "readme.txt" stands between "Tools.app" and "Photos", while an exact
    // comparison would put it at the top. The trash now sorts by its name instead of staying last.
    EXPECT_EQ(titles(model), QStringList({"Trash", "Tools.app", "readme.txt", "Photos", "Documents", "Docs"}));
    EXPECT_EQ(titles(model, model.indexForPath("/Documents/Work")), QStringList({"plan.odt", "Old"}));
    EXPECT_EQ(model.pathAt(plan), "/Documents/Work/plan.odt") << "rows held by views follow the sort";
    model.sort(SnapshotTreeModel::SizeColumn, Qt::AscendingOrder);
    // The folders and the package all have size 0 and come before the 2048 bytes of readme.txt.
    // Equal sizes are ordered by name, not left in the descending order of the sort before.
    EXPECT_EQ(titles(model), QStringList({"Docs", "Documents", "Photos", "Tools.app", "Trash", "readme.txt"}));
}

TEST_F(TreeModel, FolderTreeShowsTheRootTitleAndFoldersOnly)
{
    SnapshotTreeModel folders(spaceOptions(), nullptr);
    folders.setSnapshot(snapshot);
    folders.configureAsFolderTree();
    // Here the root is a row of its own, shown under the title from the options, and the folders
    // hang below it.
    EXPECT_EQ(titles(folders), QStringList({"QuarnSpace"}));
    const QModelIndex root = folders.indexForPath("/");
    ASSERT_TRUE(root.isValid());
    EXPECT_TRUE(folders.canFetchMore(root));
    folders.fetchMore(root);
    // The package is a directory in the snapshot but counts as a file, so it is missing here
    // together with readme.txt.
    EXPECT_EQ(titles(folders, root), QStringList({"Docs", "Documents", "Photos", "Trash"}));
    EXPECT_FALSE(folders.hasChildren(folders.indexForPath("/Docs"))) << "a folder of files only has no sub-folder";
    EXPECT_TRUE(folders.hasChildren(folders.indexForPath("/Documents")));
    EXPECT_FALSE(folders.flags(root) & Qt::ItemIsEditable);

    // A file inserted into a folder tree is not shown; a folder is.
    folders.insertEntityAtPath("/new.txt", BrowserItem::fromAttributes("/new.txt", fileInfo(1)));
    folders.insertEntityAtPath("/New", BrowserItem::newFolder("/New"));
    // "New" goes in before the trash, while "new.txt" leaves no row behind.
    EXPECT_EQ(titles(folders, root), QStringList({"Docs", "Documents", "Photos", "New", "Trash"}));
}

TEST_F(TreeModel, UpkeepKeepsListedFoldersInStep)
{
    const QModelIndex documents = model.indexForPath("/Documents");
    // Lists both /Documents and "Work", so the move further down starts from a folder whose
    // children are loaded.
    model.fetchMore(model.indexForPath("/Documents/Work"));

    // Inserting into a folder that is not listed yet adds nothing now; it shows when listed.
    snapshot->addItemAtPath("/Photos/p.png", fileInfo(7));
    model.insertEntityAtPath("/Photos/p.png", BrowserItem::fromAttributes("/Photos/p.png", fileInfo(7)));
    EXPECT_EQ(model.rowCount(model.indexForPath("/Photos")), 0);
    model.fetchMore(model.indexForPath("/Photos"));
    // One row, not two: the earlier insert left nothing behind that the listing could repeat.
    EXPECT_EQ(titles(model, model.indexForPath("/Photos")), QStringList({"p.png"}));

    // A listed folder gets the new item before the trash, once.
    model.insertEntityAtPath("/b.txt", BrowserItem::fromAttributes("/b.txt", fileInfo(3)));
    // The same path a second time with another size must not add a second row.
    model.insertEntityAtPath("/b.txt", BrowserItem::fromAttributes("/b.txt", fileInfo(4)));
    // Skips the four rows Docs, Documents, Photos and Tools.app, which the inserts do not touch.
    EXPECT_EQ(titles(model).mid(4), QStringList({"readme.txt", "b.txt", "Trash"}));

    // A moved folder takes its listed children along, with their new paths.
    snapshot->moveItemAtPath("/Documents/Work", "/Docs/Work");
    model.moveEntity("/Documents/Work", "/Docs/Work");
    // The index taken at the start still fits, because /Documents is row 1 and the top-level
    // insert since then happened further down.
    EXPECT_EQ(titles(model, documents), QStringList({"notes.md"}));
    // /Docs is listed here for the first time, from a snapshot in which the move has already been
    // made; that is why the snapshot was changed first.
    model.fetchMore(model.indexForPath("/Docs"));
    const QModelIndex moved = model.indexForPath("/Docs/Work/plan.odt");
    ASSERT_TRUE(moved.isValid());
    EXPECT_EQ(model.pathAt(moved), "/Docs/Work/plan.odt");

    // A rename in place keeps the row.
    model.moveEntity("/readme.txt", "/README.txt");
    EXPECT_TRUE(model.indexForPath("/README.txt").isValid());
    EXPECT_FALSE(model.indexForPath("/readme.txt").isValid());

    // Only the model is told, and the snapshot still holds the file. The row stays away because a
    // listed folder is not read again by a lookup.
    model.removeEntityAtPath("/Docs/a.txt");
    EXPECT_FALSE(model.indexForPath("/Docs/a.txt").isValid());

    // A folder emptied as a whole lists itself again from the snapshot.
    snapshot->removeItemAtPath("/Docs");
    snapshot->addItemAtPath("/Docs", folderInfo());
    // Drops the loaded rows, "Work" among them; the folder in the snapshot is now a new and empty
    // one.
    model.reloadFolderAtPath("/Docs");
    EXPECT_EQ(model.rowCount(model.indexForPath("/Docs")), 0);
    EXPECT_FALSE(model.hasChildren(model.indexForPath("/Docs")));
}

TEST_F(TreeModel, NamesAreCheckedBeforeARenameIsAsked)
{
    QSignalSpy asked(&model, &SnapshotTreeModel::renameRequested);
    QSignalSpy refused(&model, &SnapshotTreeModel::renameRefused);
    const QModelIndex readme = model.indexForPath("/readme.txt");

    EXPECT_FALSE(model.setData(readme, "Docs"));
    ASSERT_EQ(refused.count(), 1);
    // The signal carries the refusal as a value of its own type, which is unpacked here to read
    // the message for the user.
    EXPECT_EQ(refused.first().first().value<browserkit::paths::RefusedName>().message,
              "The name Docs is already taken. Please choose a different name.");
    EXPECT_FALSE(model.setData(readme, "a*b"));
    EXPECT_FALSE(model.setData(readme, ""));
    EXPECT_FALSE(model.setData(readme, "readme.txt"));
    // Four names were turned down and two reported: "Docs" is taken and "a*b" cannot be used.
    EXPECT_EQ(refused.count(), 2) << "an empty or unchanged name is put back without a word";
    EXPECT_EQ(readme.data().toString(), "readme.txt");
    EXPECT_TRUE(asked.isEmpty());

    EXPECT_TRUE(model.setData(readme, "read me.txt"));
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.first(), QVariantList({"/readme.txt", "/read me.txt"}));
    EXPECT_EQ(readme.data().toString(), "read me.txt") << "the new name shows at once";
    // The row is still found under its old path, because setData changed the title it shows and
    // not the path. This is how a rename that failed is taken back.
    model.restoreTitle("/readme.txt");
    EXPECT_EQ(readme.data().toString(), "readme.txt");

    EXPECT_FALSE(model.flags(model.indexForPath("/Trash")) & Qt::ItemIsEditable);
}

TEST_F(TreeModel, DropsAreHandedToTheOwner)
{
    QSignalSpy drops(&model, &SnapshotTreeModel::dropRequested);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/home/u/photo.jpg")});
    const QModelIndex readme = model.indexForPath("/readme.txt");
    const QModelIndex docs = model.indexForPath("/Docs");
    EXPECT_FALSE(model.canDropMimeData(&data, Qt::CopyAction, -1, -1, readme)) << "nothing drops onto a file";
    // Row and column -1 with a valid parent is Qt's way of saying "onto this item". The call
    // returns false although the plan is sent, since the model leaves its rows alone and the owner
    // carries the drop out.
    EXPECT_FALSE(model.dropMimeData(&data, Qt::CopyAction, -1, -1, docs));
    // A row number with no parent means a place between the top rows, and so the folder they
    // belong to, "/".
    EXPECT_FALSE(model.dropMimeData(&data, Qt::MoveAction, 0, 0, {}));
    ASSERT_EQ(drops.count(), 2);
    const auto onto = drops.at(0).first().value<BrowserDragDrop::DropPlan>();
    EXPECT_EQ(onto.folder, "/Docs");
    EXPECT_EQ(onto.localItems, QStringList({"/home/u/photo.jpg"}));
    const auto between = drops.at(1).first().value<BrowserDragDrop::DropPlan>();
    EXPECT_EQ(between.folder, "/");
    EXPECT_TRUE(between.moveLocalItems);

    // A view passes one index per column, here two for the same row, and the path must still
    // appear once. The caller owns the data that mimeData returns.
    const std::unique_ptr<QMimeData> dragged(model.mimeData({readme, model.index(readme.row(), 1)}));
    ASSERT_TRUE(dragged);
    EXPECT_EQ(BrowserDragDrop::internalPaths(dragged.get(), "application/x-test-paths"), QStringList({"/readme.txt"}));
}

} // namespace
