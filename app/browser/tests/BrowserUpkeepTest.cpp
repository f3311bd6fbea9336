// The upkeep of the window's snapshot: started and completed operations and
// the server's change lists, checked in the snapshot and in the views.
#include "app/browser/tests/BrowserWindowFixture.h"

namespace {

using browserkit::testing::fileInfo;

TEST_F(BrowserWindow, AnUploadShowsItsPlaceholderThenTheFile)
{
    open();
    // The upload's target folder is shown first, so that the placeholder lands in the visible
    // grid.
    emit window->iconBrowser()->rootPathChanged("/Docs");
    const QSNeoItemOperation upload = operation(QVSyncOperation::kTypeSync, "/home/u/new.txt", "/Docs/new.txt", true,
                                                QVSyncOperation::kDirectionUpload);
    window->operationStarted(upload);
    // Reporting the same start twice must leave one operation and one placeholder, as the two
    // checks below show.
    window->operationStarted(upload);
    EXPECT_EQ(window->operationsInProgress().size(), 1u);
    EXPECT_EQ(iconNames(), QStringList({"a.txt", "new.txt"}));
    EXPECT_TRUE(window->iconBrowser()->model()->nodes().back().placeholder);

    // Switching views shows the transfer in the newly shown view as well.
    window->switchView(QSNeoQuarnSpaceController::ListView);
    EXPECT_EQ(window->operationsInProgress().size(), 1u);

    // The completion takes the file's attributes from the services, so they have to be in place
    // before it is applied. 1536 bytes divided by 1024 gives the "1.5 KB" expected at the end.
    services.serverAttributes.insert("/Docs/new.txt", fileInfo(1536));
    window->applyCompletedOperation(upload);
    EXPECT_TRUE(window->operationsInProgress().empty());
    EXPECT_TRUE(snapshotHas("/Docs/new.txt"));
    EXPECT_EQ(treeTitles(window->listTree(), "/Docs"), QStringList({"a.txt", "new.txt"}));
    // The icon view was hidden when the upload completed, so its placeholder has to be replaced by
    // the real file when it is shown again.
    window->switchView(QSNeoQuarnSpaceController::IconView);
    EXPECT_EQ(iconNames(), QStringList({"a.txt", "new.txt"}));
    EXPECT_FALSE(window->iconBrowser()->model()->nodes().back().placeholder);
    EXPECT_EQ(window->iconBrowser()->model()->nodes().back().sizeText, "1.5 KB");
}

TEST_F(BrowserWindow, ANewFolderShowsInTheSideTreeAndTheViews)
{
    open();
    // The fake has no attributes for "/New" and would answer that the server lacks it; the folder
    // has to appear as a directory all the same.
    window->applyCompletedOperation(operation(QVSyncOperation::kTypeCreateDirectory, "/New"));
    EXPECT_EQ(window->remoteSnapshot()->attributesOfItemAtPath("/New").value(NSFileType).toString(),
              NSFileTypeDirectory);
    // The new folder goes to the end but ahead of Trash, which stays last; by name it would stand
    // before Photos. The side tree leaves out readme.txt and Tools.app, which the icon grid shows.
    EXPECT_EQ(treeTitles(window->sideTree(), "/"), QStringList({"Docs", "Documents", "Photos", "New", "Trash"}));
    EXPECT_EQ(iconNames(), QStringList({"Docs", "Documents", "Photos", "Tools", "readme.txt", "New", "Trash"}));
}

TEST_F(BrowserWindow, RenamingTheShownFolderShowsItsParent)
{
    open();
    // The side tree's signal makes "/Documents" the shown folder, so the rename below takes away
    // the very folder on display.
    emit window->sideTree()->rootPathChanged("/Documents");
    window->applyCompletedOperation(operation(QVSyncOperation::kTypeRename, "/Documents", "/Papers"));
    EXPECT_FALSE(snapshotHas("/Documents"));
    // The rename carries the whole subtree along: a file two levels down is found under the new
    // prefix.
    EXPECT_TRUE(snapshotHas("/Papers/Work/plan.odt"));
    // After a completed rename operation the window falls back to the parent instead of following
    // to "/Papers". A rename from the server's change list is followed, as the last test here
    // checks.
    EXPECT_EQ(window->currentPath(), "/");
    EXPECT_EQ(window->windowTitle(), "QuarnSpace");
    EXPECT_EQ(treeTitles(window->sideTree(), "/"), QStringList({"Docs", "Photos", "Papers", "Trash"}));
    EXPECT_EQ(treeTitles(window->sideTree(), "/Papers"), QStringList({"Work"}));
    EXPECT_TRUE(iconNames().contains("Papers"));
    EXPECT_FALSE(iconNames().contains("Documents"));
}

TEST_F(BrowserWindow, DeletingAFoldersContentsLeavesItEmpty)
{
    open();
    emit window->iconBrowser()->rootPathChanged("/Documents");
    // Called for its effect, not its result: it lists the folder in the side tree beforehand, so
    // that the delete has rows to remove. Without it the later check would list an already empty
    // folder and prove nothing about the update.
    treeTitles(window->sideTree(), "/Documents");
    window->applyCompletedOperation(operation(QVSyncOperation::kTypeDelete, "/Documents/*"));
    EXPECT_TRUE(snapshotHas("/Documents"));
    EXPECT_FALSE(snapshotHas("/Documents/notes.md"));
    EXPECT_TRUE(treeTitles(window->sideTree(), "/Documents").isEmpty());
    EXPECT_TRUE(iconNames().isEmpty());
    EXPECT_EQ(window->currentPath(), "/Documents");

    // A delete into the trash moves the item there; one without a destination removes it.
    window->applyCompletedOperation(operation(QVSyncOperation::kTypeDelete, "/Docs/a.txt", "/Trash/a.txt"));
    EXPECT_TRUE(snapshotHas("/Trash/a.txt"));
    window->applyCompletedOperation(operation(QVSyncOperation::kTypeDelete, "/readme.txt"));
    EXPECT_FALSE(snapshotHas("/readme.txt"));
}

TEST_F(BrowserWindow, FailedOperationsChangeOnlyWhatTheServerSays)
{
    open();
    // A refused rename puts the old name back and says so.
    FolderIconModel* icons = window->iconBrowser()->model();
    icons->setData(icons->index(icons->rowOfPath("/readme.txt")), "notes.txt");
    EXPECT_TRUE(iconNames().contains("notes.txt"));
    // The model took the new name at once in setData(), before any operation completed, so the
    // failure has something to undo. The snapshot still holds "/readme.txt" at this point.
    window->applyCompletedOperation(operation(QVSyncOperation::kTypeRename, "/readme.txt", "/notes.txt", false));
    EXPECT_TRUE(iconNames().contains("readme.txt"));
    EXPECT_TRUE(snapshotHas("/readme.txt"));
    ASSERT_EQ(alerts->count(), 1);
    EXPECT_EQ(alerts->first().first().toString(), "“readme.txt” could not be renamed to “notes.txt”.");

    // A failed delete of an item the server still has changes nothing; of one it lost, removes it.
    services.serverAttributes.insert("/Docs/a.txt", fileInfo(100));
    window->applyCompletedOperation(operation(QVSyncOperation::kTypeDelete, "/Docs/a.txt", {}, false));
    EXPECT_TRUE(snapshotHas("/Docs/a.txt"));
    // No server attributes were set for "/readme.txt", so the fake answers that the server does
    // not have it. The item is removed even though the delete is reported as failed;
    // "/Docs/a.txt", which has an entry, stays.
    window->applyCompletedOperation(operation(QVSyncOperation::kTypeDelete, "/readme.txt", {}, false));
    EXPECT_FALSE(snapshotHas("/readme.txt"));
    EXPECT_FALSE(iconNames().contains("readme.txt"));

    // Operations on the root change nothing but are forgotten.
    const QSNeoItemOperation onRoot = operation(QVSyncOperation::kTypeRename, "/Docs", "/");
    window->operationStarted(onRoot);
    window->applyCompletedOperation(onRoot);
    EXPECT_TRUE(snapshotHas("/Docs"));
    // Without this clean-up an ignored operation would stay listed as in progress although it has
    // completed.
    EXPECT_TRUE(window->operationsInProgress().empty());
}

TEST_F(BrowserWindow, TheServersChangesReachTheSnapshotAndTheVisibleView)
{
    open();
    // Lists the side tree's root before the updates, so that they have to change rows already
    // there; a first listing made afterwards would be right without any update.
    treeTitles(window->sideTree(), "/");
    // The path already exists in the snapshot, so this entry replaces the file's attributes and
    // adds no second item.
    const QVariantMap newVersion{{"type", "add_version"},
                                 {"path", "/readme.txt"},
                                 {"metadata", QVariantMap{{"directory", false}, {"size", 4096}, {"mtime", 1'710'000'000}}}};
    // The entry of unknown type stands between good ones on purpose: the folder before it and the
    // changes after it must both take effect.
    const QVariantList updates{
        QVariantMap{{"type", "mkdir"}, {"path", "/X"},
                    {"metadata", QVariantMap{{"directory", true}, {"size", 0}, {"mtime", 1'710'000'000}}}},
        QVariantMap{{"type", "unknown"}, {"path", "/Docs"}},
        QVariantMap{{"type", "move"}, {"path", "/Docs/a.txt"}, {"additional_path", "/Photos/a.txt"}},
        QVariantMap{{"type", "delete"}, {"path", "/Tools.app"}},
        QVariantMap{{"type", "add"}, {"path", "/b.txt"},
                    {"metadata", QVariantMap{{"directory", false}, {"size", 3}, {"mtime", 1'710'000'000}}}},
        newVersion,
    };
    window->applyRemoteSnapshotUpdates(updates);
    // An entry the snapshot cannot take is passed over; the ones after it apply.
    EXPECT_TRUE(snapshotHas("/X"));
    EXPECT_TRUE(snapshotHas("/Photos/a.txt"));
    EXPECT_FALSE(snapshotHas("/Docs/a.txt"));
    EXPECT_FALSE(snapshotHas("/Tools.app"));
    EXPECT_TRUE(snapshotHas("/b.txt"));
    EXPECT_EQ(window->remoteSnapshot()->attributesOfItemAtPath("/readme.txt").value(NSFileSize).toLongLong(), 4096);

    // X joins ahead of Trash, while b.txt is a file and so is missing from this tree.
    EXPECT_EQ(treeTitles(window->sideTree(), "/"), QStringList({"Docs", "Documents", "Photos", "X", "Trash"}));
    EXPECT_EQ(iconNames(), QStringList({"Docs", "Documents", "Photos", "readme.txt", "X", "b.txt", "Trash"}));
    const auto& nodes = window->iconBrowser()->model()->nodes();
    // 4096 bytes from the new version's metadata, divided by 1024, are shown as "4 KB".
    EXPECT_EQ(nodes.at(size_t(window->iconBrowser()->model()->rowOfPath("/readme.txt"))).sizeText, "4 KB");
    // The root began with six elements; Tools.app is gone, X and b.txt came, which makes seven.
    // The new version of readme.txt does not count again.
    EXPECT_EQ(window->shownElementNumber(), 7);

    // A hidden view catches up, in the snapshot's order, when it is shown.
    window->switchView(QSNeoQuarnSpaceController::ListView);
    // Here b.txt stands before readme.txt, while the icon grid, which was visible during the
    // updates, keeps it behind X where it was added. The order may therefore differ between the
    // views after a live update.
    EXPECT_EQ(treeTitles(window->listTree(), "/"),
              QStringList({"Docs", "Documents", "Photos", "X", "b.txt", "readme.txt", "Trash"}));
}

TEST_F(BrowserWindow, TheShownFolderFollowsAServerMoveAndLeavesOnADelete)
{
    open();
    emit window->iconBrowser()->rootPathChanged("/Documents/Work");
    window->applyRemoteSnapshotUpdates(
        {QVariantMap{{"type", "rename"}, {"path", "/Documents"}, {"additional_path", "/Archive"}}});
    // The shown folder lies below the renamed one, so only the front of its path changes:
    // "/Documents/Work" becomes "/Archive/Work".
    EXPECT_EQ(window->currentPath(), "/Archive/Work");
    EXPECT_EQ(iconNames(), QStringList({"plan.odt", "Old"}));
    window->applyRemoteSnapshotUpdates({QVariantMap{{"type", "delete"}, {"path", "/Archive"}}});
    // The deleted "/Archive" contained the shown folder, which no longer exists, so the window has
    // to leave it.
    EXPECT_EQ(window->currentPath(), "/");
}

} // namespace
