// The browser window: the view it opens on, the shown folder's title and
// count, the side tree following, renames and drops handed to the services.
#include "app/browser/tests/BrowserWindowFixture.h"

#include "app/browser/QSNeoApplicationViewController.h"
#include "app/browserkit/ApplicationAnalysis.h"
#include "app/browserkit/ApplicationModels.h"
#include "app/browserkit/ApplicationsView.h"
#include "app/browserkit/IconBrowserView.h"
#include "app/browserkit/IconSizeControl.h"

#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QToolButton>

namespace {

TEST_F(BrowserWindow, OpensOnTheLastUsedViewAtTheRoot)
{
    // Saved before open(), because the window picks its view when it loads; the stored 2 is the
    // list view.
    config.changeAndSave([](QSNeoSpaceSharedConfig::ViewSettings& view) { view.lastUsedView = 2; });
    open();
    EXPECT_EQ(window->currentViewIndex(), QSNeoQuarnSpaceController::ListView);
    EXPECT_EQ(window->currentPath(), "/");
    EXPECT_EQ(window->windowTitle(), "QuarnSpace");
    EXPECT_EQ(window->shownElementNumber(), 6);
    EXPECT_EQ(window->sideTree()->selectedPaths(), QStringList({"/"}));
    // The list tree gives the full name "Tools.app", while the icon grid checked below shows the
    // same item as "Tools".
    EXPECT_EQ(treeTitles(window->listTree(), "/"),
              QStringList({"Docs", "Documents", "Photos", "Tools.app", "readme.txt", "Trash"}));

    // The view chosen last is the one the next window opens on.
    window->switchView(QSNeoQuarnSpaceController::IconView);
    // The choice is saved at the switch itself, without waiting for the window to close.
    EXPECT_EQ(config.viewSettings().lastUsedView, 1);
    EXPECT_EQ(iconNames(), QStringList({"Docs", "Documents", "Photos", "Tools", "readme.txt", "Trash"}));
    // No view has the number 7, so the call must leave the current view as it is.
    window->switchView(7);
    EXPECT_EQ(window->currentViewIndex(), QSNeoQuarnSpaceController::IconView);
}

TEST_F(BrowserWindow, ShowsTheChosenFolderInTheTitleAndTheSideTree)
{
    open();
    QSignalSpy current(window.get(), &QSNeoQuarnSpaceController::currentPathChanged);
    // A double click in the icon grid asks for the folder.
    emit window->iconBrowser()->rootPathChanged("/Documents/Work");
    EXPECT_EQ(window->windowTitle(), "Work");
    EXPECT_EQ(window->shownElementNumber(), 2);
    EXPECT_EQ(window->findChild<QLabel*>("usedSpaceLabel")->text(), "2 elements");
    EXPECT_EQ(window->sideTree()->selectedPaths(), QStringList({"/Documents/Work"}));
    // The file stands before the folder "Old", so the grid sorts neither by name nor folders
    // first.
    EXPECT_EQ(iconNames(), QStringList({"plan.odt", "Old"}));
    ASSERT_EQ(current.count(), 1);
    EXPECT_EQ(current.first().first().toString(), "/Documents/Work");

    // Choosing a folder in the side tree shows it.
    SnapshotTreeView* side = window->sideTree()->treeView();
    const QModelIndex docs = window->sideTree()->model()->indexForPath("/Docs");
    // ClearAndSelect moves the current item and the selection together, as a click would.
    side->selectionModel()->setCurrentIndex(docs, QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(window->currentPath(), "/Docs");
    EXPECT_EQ(iconNames(), QStringList({"a.txt"}));
}

TEST_F(BrowserWindow, RenamesGoToTheServicesAndRefusedNamesAreSaid)
{
    open();
    FolderIconModel* icons = window->iconBrowser()->model();
    const QModelIndex readme = icons->index(icons->rowOfPath("/readme.txt"));
    EXPECT_TRUE(icons->setData(readme, "old readme.txt"));
    // The typed text is only a name; the new path joins it to the item's folder, here the root.
    EXPECT_EQ(services.renames, (QList<QPair<QString, QString>>{{"/readme.txt", "/old readme.txt"}}));
    // "Docs" already exists in the same folder, so the model refuses the name. One alert is shown,
    // and the services still hold only the first rename.
    EXPECT_FALSE(icons->setData(readme, "Docs"));
    ASSERT_EQ(alerts->count(), 1);
    EXPECT_EQ(alerts->first().first().toString(), "The name Docs is already taken. Please choose a different name.");
    EXPECT_EQ(services.renames.size(), 1);

    // The item menu's rename edits in the visible view: here the list tree.
    window->show();
    window->switchView(QSNeoQuarnSpaceController::ListView);
    EXPECT_FALSE(window->listTree()->beginRename()) << "nothing is selected";
    window->listTree()->entityForPath("/readme.txt");
    window->fileRename({"/readme.txt"});
    auto* editor = window->listTree()->treeView()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    // Lets pending events run before the editor's text and selection are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->text(), "readme.txt");
    EXPECT_EQ(editor->selectedText(), "readme") << "the extension stays out of the selection";
}

TEST_F(BrowserWindow, DroppedFilesAreCopiedOrMovedIn)
{
    open();
    FolderIconModel* icons = window->iconBrowser()->model();
    QMimeData files;
    // One drop carries two items, and the services get a separate request for each, which is why
    // the lists below have two entries per drop.
    files.setUrls({QUrl::fromLocalFile("/home/u/a.txt"), QUrl::fromLocalFile("/home/u/Pictures")});

    // On the background: into the shown folder; onto a folder icon: into that folder.
    icons->dropMimeData(&files, Qt::CopyAction, -1, -1, {});
    // Row and column -1 mean a drop directly on the given index, while the invalid index used
    // before stands for the background. The drop action decides whether the services are asked to
    // copy or to move.
    icons->dropMimeData(&files, Qt::MoveAction, -1, -1, icons->index(icons->rowOfPath("/Docs")));
    const QList<QPair<QString, QString>> copies{{"/home/u/a.txt", "/"}, {"/home/u/Pictures", "/"}};
    const QList<QPair<QString, QString>> moves{{"/home/u/a.txt", "/Docs"}, {"/home/u/Pictures", "/Docs"}};
    EXPECT_EQ(services.copies, copies);
    EXPECT_EQ(services.moves, moves);

    // Nothing lands on a file, nor is anything new made in the trash.
    EXPECT_FALSE(icons->canDropMimeData(&files, Qt::CopyAction, -1, -1, icons->index(icons->rowOfPath("/readme.txt"))));
    // This calls the drop without asking canDropMimeData() first, so the model has to refuse by
    // itself; the two copies from the first drop remain the only ones.
    icons->dropMimeData(&files, Qt::CopyAction, -1, -1, icons->index(icons->rowOfPath("/Trash")));
    EXPECT_EQ(services.copies.size(), 2);

    // Items of the file space dragged onto a folder move there; onto the trash they are deleted.
    const std::unique_ptr<QMimeData> items(icons->mimeData({icons->index(icons->rowOfPath("/readme.txt"))}));
    // Starting the drag asks the services for URLs to offer outside. The fake returns none, so the
    // drops below must recognise the items by other data than URLs.
    EXPECT_EQ(services.dragged, QStringList({"/readme.txt"}));
    icons->dropMimeData(items.get(), Qt::MoveAction, -1, -1, icons->index(icons->rowOfPath("/Photos")));
    // The same item can be dropped a second time because the fake only records the move to
    // "/Photos"; without a completed operation readme.txt is still in the root.
    icons->dropMimeData(items.get(), Qt::MoveAction, -1, -1, icons->index(icons->rowOfPath("/Trash")));
    EXPECT_EQ(services.renames, (QList<QPair<QString, QString>>{{"/readme.txt", "/Photos/readme.txt"}}));
    // The second value says that the delete goes to the trash and is not final.
    EXPECT_EQ(services.deletes, (QList<QPair<QString, bool>>{{"/readme.txt", true}}));
    EXPECT_FALSE(icons->canDropMimeData(items.get(), Qt::MoveAction, -1, -1, {})) << "already in the shown folder";

    // The list tree's drop between rows lands in their folder.
    window->switchView(QSNeoQuarnSpaceController::ListView);
    SnapshotTreeModel* list = window->listTree()->model();
    // Row 0 with a valid parent is a place between rows, and the parent names the folder. The
    // position itself has no influence on the target.
    list->dropMimeData(&files, Qt::CopyAction, 0, 0, list->indexForPath("/Documents"));
    EXPECT_EQ(services.copies.last(), (QPair<QString, QString>{"/home/u/Pictures", "/Documents"}));
}

TEST_F(BrowserWindow, TheApplicationsViewGroupsTheShownFolderAndFollowsRenames)
{
    open();
    emit window->iconBrowser()->rootPathChanged("/Documents");
    window->switchView(QSNeoQuarnSpaceController::ApplicationsView);
    QSNeoApplicationViewController* applications = window->applicationView();
    ApplicationsView* view = applications->applicationsView();
    EXPECT_TRUE(view->isLoading());
    // The spy can be attached after the switch because the grouping is still running, as the
    // loading check shows. wait() runs the event loop until the signal arrives, or gives up after
    // ten seconds.
    QSignalSpy finished(applications->analysis(), &ApplicationAnalysis::finished);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(view->isLoading());
    // The fake lookup assigns notes.md to "Editor" by its ending. Whatever it knows no application
    // for is gathered in "Others", which comes last.
    ASSERT_EQ(view->gridModel()->rowCount(), 2);
    EXPECT_EQ(view->gridModel()->index(0).data().toString(), "Editor");
    EXPECT_EQ(view->gridModel()->index(0).data(FolderIconModel::SizeTextRole).toString(), "1 file");
    EXPECT_EQ(view->gridModel()->index(1).data().toString(), "Others");

    ASSERT_TRUE(view->openGroup(0));
    ApplicationDetailModel* detail = applications->detailController();
    ASSERT_EQ(detail->rowCount(), 1);
    EXPECT_EQ(detail->files().front().path, "/Documents/notes.md");

    // A rename typed in the list goes to the services; its completion renames the row.
    EXPECT_FALSE(detail->setData(detail->index(0, 0), "Work")) << "a folder of that name is there";
    EXPECT_TRUE(detail->setData(detail->index(0, 0), "todo.md"));
    // Accepting the name only sends a request with full paths; the row's own path is checked after
    // the completion below.
    EXPECT_EQ(services.renames.last(), (QPair<QString, QString>{"/Documents/notes.md", "/Documents/todo.md"}));
    // The fake completes nothing by itself, so the test reports the finished rename as the sync
    // side would.
    window->applyCompletedOperation(operation(QVSyncOperation::kTypeRename, "/Documents/notes.md", "/Documents/todo.md"));
    EXPECT_EQ(detail->files().front().path, "/Documents/todo.md");

    // Another folder: a new grouping, back on the grid.
    emit window->sideTree()->rootPathChanged("/Docs");
    // The detail list closes as soon as the folder changes, before the new grouping is ready.
    EXPECT_FALSE(applications->isDetailShown());
    // The spy already holds the first grouping's signal; wait() returns true only for a further
    // one.
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_EQ(view->gridModel()->rowCount(), 1);
    EXPECT_EQ(view->gridModel()->groups().front().files.front().path, "/Docs/a.txt");
}

TEST_F(BrowserWindow, IconSizesAreKeptInTheSettings)
{
    open();
    // Buttons are found by their exact tool tip anywhere below the given widget. A tip that
    // matches none clicks nothing, which can show only in the settings checked afterwards.
    const auto press = [](QWidget* control, const QString& tip) {
        for (QToolButton* button : control->findChildren<QToolButton*>()) {
            if (button->toolTip() == tip)
                button->click();
        }
    };
    IconSizeControl* icons = window->iconBrowser()->iconView()->sizeControl();
    press(icons, "Smallest icons");
    EXPECT_EQ(config.viewSettings().browserIconSize, IconSizeControl::kMinimumIconSize);
    press(icons, "Largest icons");
    EXPECT_EQ(config.viewSettings().browserIconSize, IconSizeControl::kMaximumIconSize);
    // The whole applications view is passed here, since the search reaches nested children.
    press(window->applicationView()->applicationsView(), "Smallest icons");
    EXPECT_EQ(config.viewSettings().applicationIconSize, IconSizeControl::kMinimumIconSize);
    // The two views keep separate sizes, so shrinking the application icons leaves the browser's
    // at its maximum.
    EXPECT_EQ(config.viewSettings().browserIconSize, IconSizeControl::kMaximumIconSize);
}

TEST_F(BrowserWindow, ImagePreviewsShowOnlyWhileTheSettingIsOn)
{
    // The fake hands its snapshot out when the window loads, so the picture has to be in it before
    // open(). It is added through a local pointer, because the fake's field points to a const
    // snapshot.
    services.snapshot = [] {
        auto snapshot = browserkit::testing::mixedSnapshot();
        snapshot->addItemAtPath("/photo.png", browserkit::testing::fileInfo(10));
        return snapshot;
    }();
    open();
    FolderIconModel* icons = window->iconBrowser()->model();
    const QModelIndex photo = icons->index(icons->rowOfPath("/photo.png"));
    // Asking for the decoration is what a view does to draw an icon. The result is dropped; what
    // counts is whether the services were asked for a preview.
    photo.data(Qt::DecorationRole);
    EXPECT_TRUE(services.previewsAsked.isEmpty());

    QSignalSpy redrawn(icons, &QAbstractItemModel::dataChanged);
    window->setIconPreview(true);
    EXPECT_TRUE(config.viewSettings().iconPreview);
    EXPECT_FALSE(redrawn.isEmpty()) << "every icon is drawn again";
    photo.data(Qt::DecorationRole);
    icons->index(icons->rowOfPath("/readme.txt")).data(Qt::DecorationRole);
    // readme.txt was drawn as well but caused no request, so the list holds the picture alone.
    EXPECT_EQ(services.previewsAsked, QStringList({"/photo.png"})) << "only pictures and documents have previews";

    // A preview that arrives later has the item drawn again.
    redrawn.clear();
    emit services.previewReady("/photo.png");
    // One signal for the one index: a late preview must not redraw the whole grid.
    ASSERT_EQ(redrawn.count(), 1);
    EXPECT_EQ(redrawn.first().first().toModelIndex(), photo);
    // The count is taken just before the folder changes, because earlier steps may already have
    // raised it.
    const int changes = services.previewFolderChanges;
    emit window->iconBrowser()->rootPathChanged("/Docs");
    EXPECT_GT(services.previewFolderChanges, changes) << "previews for the folder left are dropped";
}

TEST_F(BrowserWindow, OpensFilesAndClosesWithANotice)
{
    open();
    // The icon view only emits the wish to open; the window passes the path on to the services.
    emit window->iconBrowser()->iconView()->openRequested("/readme.txt");
    EXPECT_EQ(services.opened, QStringList({"/readme.txt"}));
    // Attached before close(), since the notice is expected within that call and no events are run
    // before the count is checked.
    QSignalSpy terminate(window.get(), &QSNeoQuarnSpaceController::willTerminate);
    window->show();
    window->close();
    EXPECT_EQ(terminate.count(), 1);
}

} // namespace
