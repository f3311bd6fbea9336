// The restore application's browsers: the trees over a snapshot fixture
// ("My Backup", folders only, hidden entries, packages as files, sorting),
// folder sizes computed in the background, the versions column's selection
// rule, and every view following the service's reports.
#include "app/browserkit/ApplicationAnalysis.h"
#include "app/browserkit/ApplicationModels.h"
#include "app/browserkit/ApplicationsView.h"
#include "app/browserkit/FolderIconModel.h"
#include "app/browserkit/SnapshotTreeModel.h"
#include "restore/QRBrowseHistory.h"
#include "restore/QRBrowseViewController.h"
#include "restore/QRFolderSizes.h"
#include "restore/QRNeoApplicationViewController.h"
#include "restore/QRNeoOutlineView.h"
#include "restore/QRNeoTreeViewController.h"
#include "restore/tests/RestoreAppFixture.h"

#include <QMenu>
#include <QToolButton>
#include <QTest>

namespace {

// A fixed time, so that nothing shown depends on when the test runs.
const QDateTime kDate = QDateTime::fromSecsSinceEpoch(1'700'000'000);

QVariantMap fileInfo(qint64 size)
{
    return {{NSFileType, NSFileTypeRegular}, {NSFileSize, size}, {NSFileModificationDate, kDate}};
}

// A folder the service lists only through its files: no date of its own.
QVariantMap folderInfo()
{
    return {{NSFileType, NSFileTypeDirectory}, {NSFileSize, qint64(0)},
            {NSFileModificationDate, QDateTime::fromSecsSinceEpoch(0)}};
}

// /Users/ann holds Documents (175 bytes of files, one level of them in Sub),
// a package Photos.app, notes.txt, a hidden file and a hidden folder.
std::shared_ptr<DirSnapshot> backupSnapshot()
{
    auto snapshot = std::make_shared<DirSnapshot>();
    snapshot->setRoot(DSNodeCreate("/", 0, 0, 0, DSNodeTypeDirectory));
    // Each folder comes after its parent and the files follow the folders, so nothing is added
    // below a path that is not there yet.
    for (const char* folder : {"/Users", "/Users/ann", "/Users/ann/Documents", "/Users/ann/Documents/Sub",
                               "/Users/ann/Photos.app", "/Users/ann/.config"})
        snapshot->addItemAtPath(folder, folderInfo());
    // The tests rely on these numbers: Documents totals 100 + 50 + 25 = 175 through Sub, and b.txt
    // sorts before a.txt by size although it follows by name.
    const std::pair<const char*, qint64> files[] = {
        {"/Users/ann/Documents/a.txt", 100}, {"/Users/ann/Documents/b.txt", 50},
        {"/Users/ann/Documents/Sub/c.txt", 25}, {"/Users/ann/Photos.app/Contents", 7},
        {"/Users/ann/notes.txt", 10}, {"/Users/ann/.profile", 3},
        {"/Users/ann/.config/settings", 1}, {"/readme.txt", 5}};
    for (const auto& [path, size] : files)
        snapshot->addItemAtPath(path, fileInfo(size));
    return snapshot;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

class RestoreTree : public ::testing::Test {
protected:
    // The list view (or the folder tree) showing `root`, its rows listed down to `path`.
    QModelIndex open(QRNeoTreeViewController& tree, const QString& path)
    {
        const QModelIndex index = tree.model()->indexForPath(path);
        // Children are listed on demand, as when a user expands the row; without this the folder
        // would seem empty.
        if (tree.model()->canFetchMore(index))
            tree.model()->fetchMore(index);
        return index;
    }

    QStringList names(QRNeoTreeViewController& tree, const QString& path)
    {
        return RestoreAppFixture::rows(tree.model(), open(tree, path));
    }

    // One snapshot is handed to the size calculation and to both trees, and each test gets a new
    // one, so a test may change it freely.
    std::shared_ptr<DirSnapshot> snapshot = backupSnapshot();
    // Declared before the list, which holds a pointer to it, so that it is destroyed after the
    // list.
    QRFolderSizes sizes;
    QRNeoTreeViewController list{nullptr, &sizes};
    // Has no size calculation, unlike the list.
    QRNeoTreeViewController folders{nullptr, nullptr};

    void SetUp() override
    {
        sizes.setSnapshot(snapshot);
        list.setCurrentSnapshot(snapshot);
        folders.setCurrentSnapshot(snapshot);
        folders.showFoldersOnly();
    }
};

} // namespace

TEST_F(RestoreTree, TheWholeBackupIsOneRowMyBackupAndAFolderListsItsItems)
{
    // The root is shown as a single row that stands for the backup, with its items one level
    // below. Any other folder, as further down, lists its items directly at the top level.
    list.reloadRootContents(QStringLiteral("/"));
    EXPECT_EQ(RestoreAppFixture::rows(list.model()), QStringList{"My Backup"});
    EXPECT_EQ(names(list, "/"), (QStringList{"Users", "readme.txt"}));
    EXPECT_EQ(folders.model()->index(0, 0).data().toString(), "My Backup");

    list.reloadRootContents(QStringLiteral("/Users/ann/Documents"));
    // Before a column is chosen, folders stand ahead of files.
    EXPECT_EQ(RestoreAppFixture::rows(list.model()), (QStringList{"Sub", "a.txt", "b.txt"}));
    EXPECT_EQ(list.model()->rootPath(), "/Users/ann/Documents");
}

TEST_F(RestoreTree, HiddenEntriesAndPackagesAreListedAsTheTreeAndTheSettingSay)
{
    struct Case {
        bool folderTree;
        bool showHidden;
        QStringList expected;
    };
    // Photos.app is a folder in the snapshot but counts as a file, so the folder tree leaves it
    // out. With hidden entries shown, the folder .config appears in both trees and the file
    // .profile only in the list.
    const Case cases[] = {
        {false, false, {"Documents", "Photos.app", "notes.txt"}},
        {false, true, {".config", ".profile", "Documents", "Photos.app", "notes.txt"}},
        {true, false, {"Documents"}},
        {true, true, {".config", "Documents"}},
    };
    for (const Case& c : cases) {
        QRNeoTreeViewController& tree = c.folderTree ? folders : list;
        // Set before the reload, so that the rows are listed under the new setting.
        tree.setShowHiddenFiles(c.showHidden);
        tree.reloadRootContents(QStringLiteral("/"));
        // The comparison is about which entries are listed, not about their order.
        EXPECT_EQ(sorted(names(tree, "/Users/ann")), c.expected)
            << "folder tree " << c.folderTree << ", hidden shown " << c.showHidden;
    }
    list.reloadRootContents(QStringLiteral("/Users/ann"));
    const QModelIndex package = list.model()->indexForPath("/Users/ann/Photos.app");
    EXPECT_FALSE(list.model()->isFolderAt(package)) << "a package is a file of the tree";
    // The snapshot does hold Photos.app/Contents; the model must not offer it for expanding.
    EXPECT_FALSE(list.model()->hasChildren(package));
    EXPECT_EQ(package.siblingAtColumn(SnapshotTreeModel::SizeColumn).data().toString(), "application");
}

TEST_F(RestoreTree, FilesShowSizeDateAndNoVersionsAndFoldersWithoutADateShowNone)
{
    list.reloadRootContents(QStringLiteral("/Users/ann/Documents"));
    const QModelIndex file = list.model()->indexForPath("/Users/ann/Documents/a.txt");
    EXPECT_EQ(file.siblingAtColumn(SnapshotTreeModel::SizeColumn).data().toString(), "100 B");
    EXPECT_FALSE(file.siblingAtColumn(SnapshotTreeModel::DateColumn).data().toString().isEmpty());
    // A file without known versions shows a zero, whereas a folder's cell stays blank, as checked
    // below.
    EXPECT_EQ(file.siblingAtColumn(SnapshotTreeModel::VersionsColumn).data().toString(), "0");
    EXPECT_EQ(list.model()->headerData(SnapshotTreeModel::VersionsColumn, Qt::Horizontal).toString(), "Versions");

    const QModelIndex folder = list.model()->indexForPath("/Users/ann/Documents/Sub");
    for (int column : {SnapshotTreeModel::DateColumn, SnapshotTreeModel::VersionsColumn})
        EXPECT_TRUE(folder.siblingAtColumn(column).data().toString().isEmpty()) << column;
    // Takes the only entry of /Users, the folder ann, straight from the snapshot, so the rule is
    // checked on the item itself and not just on the cell's text.
    const BrowserItem undated = BrowserItem::fromNode(snapshot->contentsOfDirectoryAtPath("/Users")->first().toMap());
    EXPECT_FALSE(undated.modified.has_value()) << "time 0 is no date, not 1 January 1970";
}

TEST_F(RestoreTree, AColumnChosenSortsTheRows)
{
    list.reloadRootContents(QStringLiteral("/Users/ann/Documents"));
    // b.txt with 50 bytes comes before a.txt with 100.
    list.model()->sort(SnapshotTreeModel::SizeColumn, Qt::AscendingOrder);
    EXPECT_EQ(RestoreAppFixture::rows(list.model()), (QStringList{"Sub", "b.txt", "a.txt"}));
    // Sub leads here because of its name, not because it is a folder.
    list.model()->sort(SnapshotTreeModel::NameColumn, Qt::DescendingOrder);
    EXPECT_EQ(RestoreAppFixture::rows(list.model()), (QStringList{"Sub", "b.txt", "a.txt"}));
    // This order gives the proof: Sub comes last, so folders are no longer kept ahead. Letter case
    // is ignored too, since a capital S would otherwise sort before a small a.
    list.model()->sort(SnapshotTreeModel::NameColumn, Qt::AscendingOrder);
    EXPECT_EQ(RestoreAppFixture::rows(list.model()), (QStringList{"a.txt", "b.txt", "Sub"}));
}

TEST_F(RestoreTree, OnlyFoldersThreeLevelsDeepGetASize)
{
    // Only the number of components matters: /Users/ann has two and gets no size,
    // /Users/ann/Documents has three and does. The path need not exist, as /a/b/c/d shows.
    const std::pair<const char*, bool> cases[] = {{"/", false},        {"/Users", false},      {"/Users/ann", false},
                                                  {"/Users/ann/Documents", true}, {"/a/b/c/d", true}, {"", false}};
    for (const auto& [path, sized] : cases)
        EXPECT_EQ(QRFolderSizes::isSized(path), sized) << path;
}

TEST_F(RestoreTree, FolderSizesArriveInTheBackgroundAndAreShownTogether)
{
    list.setShowHiddenFiles(false);
    list.reloadRootContents(QStringLiteral("/Users/ann"));
    const QModelIndex documents = list.model()->indexForPath("/Users/ann/Documents");
    const QModelIndex sizeCell = documents.siblingAtColumn(SnapshotTreeModel::SizeColumn);
    // Both spies have to be in place before the first read of the cell, which sets the calculation
    // going.
    QSignalSpy arrived(&sizes, &QRFolderSizes::arrived);
    QSignalSpy redrawn(list.model(), &QAbstractItemModel::dataChanged);
    // The first read asks for the size and the second comes while it is still pending. The second
    // must not start another calculation, which the count below confirms.
    EXPECT_TRUE(sizeCell.data().toString().isEmpty()) << "asked for, not known yet";
    EXPECT_TRUE(sizeCell.data().toString().isEmpty());
    ASSERT_TRUE(arrived.wait(5000));
    EXPECT_EQ(arrived.first().first().toStringList().count("/Users/ann/Documents"), 1) << "computed once";
    EXPECT_EQ(sizeCell.data().toString(), "175 B") << "files only, below every level";
    // The first argument of dataChanged is the top left index of the change. Other cells may be
    // redrawn as well, so one matching signal is enough.
    EXPECT_TRUE(std::any_of(redrawn.cbegin(), redrawn.cend(),
                            [&](const QList<QVariant>& change) { return change.first().toModelIndex() == sizeCell; }));

    // The snapshot changes below the folder: its size is computed again, with the change.
    snapshot->addItemAtPath("/Users/ann/Documents/Sub/d.txt", fileInfo(25));
    // Naming the changed file is enough to drop the totals of the folders above it.
    sizes.invalidate("/Users/ann/Documents/Sub/d.txt");
    // The old 175 B has to vanish at once instead of staying until the new total is there. Reading
    // the cell also asks for that total: 175 + 25 = 200.
    EXPECT_TRUE(sizeCell.data().toString().isEmpty());
    ASSERT_TRUE(arrived.wait(5000));
    EXPECT_EQ(sizeCell.data().toString(), "200 B");
}

TEST_F(RestoreTree, ResultsForFoldersNoLongerShownOrChangedMeanwhileAreDropped)
{
    QSignalSpy arrived(&sizes, &QRFolderSizes::arrived);
    // The first request, whose result becomes unwanted when the list moves to another folder on
    // the next line.
    EXPECT_FALSE(sizes.sizeOfFolder("/Users/ann/Documents").has_value());
    list.reloadRootContents(QStringLiteral("/Users"));
    // Lets the background work end; the events processed next would deliver its result to this
    // thread if it were not dropped.
    sizes.waitForDone();
    QCoreApplication::processEvents();
    // This read starts a second calculation, still with a.txt in the snapshot.
    EXPECT_FALSE(sizes.sizeOfFolder("/Users/ann/Documents").has_value()) << "dropped, so asked again";
    snapshot->removeItemAtPath("/Users/ann/Documents/a.txt");
    // No events have been processed since the second request, so its total of 175 cannot have been
    // delivered yet and is now out of date.
    sizes.invalidate("/Users/ann/Documents/a.txt");
    sizes.waitForDone();
    QCoreApplication::processEvents();
    // The third request, the only one whose result is allowed to arrive.
    EXPECT_FALSE(sizes.sizeOfFolder("/Users/ann/Documents").has_value()) << "the old total was dropped";
    ASSERT_TRUE(arrived.wait(5000));
    // Without a.txt there remain 50 + 25 = 75 bytes.
    EXPECT_EQ(sizes.sizeOfFolder("/Users/ann/Documents"), std::optional<qint64>(75));
}

// A click in the versions column selects as a right click does and asks for the versions.
TEST_F(RestoreTree, AClickInTheVersionsColumnFollowsTheSelectionRule)
{
    struct Case {
        QStringList selectedBefore;
        const char* clicked;
        Qt::KeyboardModifiers modifiers;
        QStringList selectedAfter;
        int versionsAsked;
    };
    const QString folder = QStringLiteral("/Users/ann/Documents");
    // A plain click on an unselected row replaces the selection and Control adds to it, while a
    // click on a row that is already selected keeps the whole selection. A folder gets selected
    // like a file, but no versions are asked for.
    const Case cases[] = {
        {{"a.txt"}, "b.txt", Qt::NoModifier, {"b.txt"}, 1},
        {{"a.txt"}, "b.txt", Qt::ControlModifier, {"a.txt", "b.txt"}, 1},
        {{"a.txt", "b.txt"}, "b.txt", Qt::NoModifier, {"a.txt", "b.txt"}, 1},
        {{"a.txt"}, "Sub", Qt::NoModifier, {"Sub"}, 0},
    };
    // The view has to be laid out, and wide enough for the versions column to lie inside the
    // viewport, or the click would miss the cell.
    list.resize(900, 400);
    list.show();
    for (const Case& c : cases) {
        list.reloadRootContents(folder);
        QRNeoOutlineView* view = list.treeView();
        for (const QString& name : c.selectedBefore)
            view->selectionModel()->select(list.model()->indexForPath(folder + '/' + name),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Created after the rows are selected, so it counts only what the click causes.
        QSignalSpy versions(&list, &QRNeoTreeViewController::versionsRequested);
        const QModelIndex cell = list.model()
                                     ->indexForPath(folder + '/' + QLatin1String(c.clicked))
                                     .siblingAtColumn(SnapshotTreeModel::VersionsColumn);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, c.modifiers, view->visualRect(cell).center());
        QStringList selected;
        // Reduces the full paths to their last component, the form used in the table.
        for (const QString& path : list.selectedPaths())
            selected << path.section('/', -1);
        EXPECT_EQ(sorted(selected), c.selectedAfter) << c.clicked;
        EXPECT_EQ(versions.count(), c.versionsAsked) << c.clicked;
    }
}

TEST(RestoreBrowseHistory, StepsBackAndForwardAsABrowserDoesAndForgetsFoldersThatWent)
{
    QRBrowseHistory history;
    EXPECT_FALSE(history.canGoBack());
    // The repeated /a/b is recorded once, so the history is /a, /a/b, /c with /c as the current
    // folder.
    for (const char* folder : {"/a", "/a/b", "/a/b", "/c"})
        history.visit(QString::fromLatin1(folder));
    EXPECT_EQ(history.back(), std::optional<QString>("/a/b")) << "showing a folder again is no visit";
    EXPECT_EQ(history.back(), std::optional<QString>("/a"));
    EXPECT_FALSE(history.canGoBack());
    // Now /a/b is current again, with /a behind it and /c ahead.
    EXPECT_EQ(history.forward(), std::optional<QString>("/a/b"));
    // Takes /c off the forward list and leaves /a and /a/b behind the new folder.
    history.visit(QStringLiteral("/ab"));
    EXPECT_FALSE(history.canGoForward()) << "a folder opened anew empties the forward list";
    // Makes /a/b current and puts /ab ahead, which sets up the check of forget() below.
    EXPECT_EQ(history.back(), std::optional<QString>("/a/b"));

    // Drops the folder and everything below it on both sides of the current position. /ab merely
    // begins with the same letters and has to survive.
    history.forget(QStringLiteral("/a"));
    EXPECT_FALSE(history.canGoBack()) << "/a and /a/b went";
    EXPECT_EQ(history.forward(), std::optional<QString>("/ab")) << "whole components: /ab stays";
    EXPECT_FALSE(history.forward().has_value());
}

namespace {

// The application on the scripted service, started and showing /docs.
class RestoreViews : public RestoreAppFixture {
protected:
    void SetUp() override
    {
        // Has to run first, since it writes the listing that the application loads when it starts.
        RestoreAppFixture::SetUp();
        delegate = makeDelegate();
        ASSERT_TRUE(started(*delegate));
        delegate->rootPathChanged("/docs");
    }

    // Plays a delete as the service reports it, first the start and then the successful end. The
    // listing stays as it was, so rows that vanish do so because of the reports alone.
    void deleteCompleted(const QString& path)
    {
        reportOperation(*delegate, "start", {{"path", path}, {"type", 3u}, {"direction", 1u}});
        reportOperation(*delegate, "complete", {{"path", path}, {"type", 3u}, {"direction", 1u}, {"successful", true}});
    }

    // Being a member of the derived class, it is destroyed before the client and the configuration
    // in the base class that it works on.
    std::unique_ptr<QRNeoAppDelegate> delegate;
};

} // namespace

TEST_F(RestoreViews, ADeleteTheServiceReportsRemovesTheRowFromEveryView)
{
    const auto& c = delegate->window().controls();
    const QString file = QStringLiteral("/docs/a.txt");

    delegate->switchView(QRMainWindow::ApplicationsView);
    QSignalSpy grouped(c.applicationsView->analysis(), &ApplicationAnalysis::finished);
    ASSERT_TRUE(grouped.wait(10000));
    ApplicationsView* applications = c.applicationsView->applicationsView();
    int group = 0;
    // Which group holds the file is not known, so they are opened in turn until the detail view
    // shows it. If openGroup() returns false first, the loop ends and the assertion below fails.
    while (applications->openGroup(group) && c.applicationsView->detailController()->rowOfPath(file) < 0)
        ++group;
    ASSERT_GE(c.applicationsView->detailController()->rowOfPath(file), 0);

    delegate->switchView(QRMainWindow::ListView);
    // Each view is filled before the delete, so that each has a row to lose.
    c.listView->treeView()->expand(c.listView->model()->indexForPath("/docs/inner"));
    delegate->switchView(QRMainWindow::IconsView);
    EXPECT_GE(c.browseView->model()->rowOfPath(file), 0);
    EXPECT_TRUE(c.folderTree->model()->indexForPath("/docs/inner").isValid());

    // Only the icon view is showing at this moment; the list and the applications view have to
    // follow while they are hidden.
    deleteCompleted(file);
    EXPECT_LT(c.browseView->model()->rowOfPath(file), 0);
    EXPECT_FALSE(c.listView->model()->indexForPath(file).isValid());
    EXPECT_LT(c.applicationsView->detailController()->rowOfPath(file), 0);

    // A folder also stands in the side tree, which the file deleted before could not show.
    deleteCompleted("/docs/inner");
    EXPECT_FALSE(c.folderTree->model()->indexForPath("/docs/inner").isValid()) << "the side tree follows too";
    EXPECT_FALSE(c.listView->model()->indexForPath("/docs/inner").isValid());
}

TEST_F(RestoreViews, TheIconViewStepsBackAndForwardThroughTheFoldersItShowed)
{
    const auto& c = delegate->window().controls();
    // SetUp opened /docs, so this second folder gives the icon view exactly one step back.
    delegate->rootPathChanged("/docs/inner");
    EXPECT_FALSE(c.browseView->buttonNext()->isEnabled());
    c.browseView->buttonPrevious()->click();
    EXPECT_EQ(delegate->currentPath(), std::optional<QString>("/docs"));
    EXPECT_EQ(rows(c.browseView->model()), (QStringList{"a.txt", "inner"}));
    EXPECT_EQ(c.folderTree->selectedPaths(), QStringList{"/docs"}) << "the whole window follows the step";
    ASSERT_TRUE(c.browseView->buttonNext()->isEnabled());
    c.browseView->buttonNext()->click();
    EXPECT_EQ(delegate->currentPath(), std::optional<QString>("/docs/inner"));

    // The shown folder /docs/inner goes along with its parent, so the window falls back to the
    // root, and the history loses both folders.
    deleteCompleted("/docs");
    EXPECT_EQ(delegate->currentPath(), std::optional<QString>("/"));
    EXPECT_FALSE(c.browseView->buttonPrevious()->isEnabled()) << "no step leads into a folder that went";
}

TEST_F(RestoreViews, TheDeleteOfTheShownFolderShowsTheBackupsRoot)
{
    deleteCompleted("/docs");
    EXPECT_EQ(delegate->currentPath(), std::optional<QString>("/"));
    // The file .hidden lies in the root as well but is not listed, since hidden entries are not
    // being shown.
    EXPECT_EQ(rows(delegate->window().controls().browseView->model()), (QStringList{"music", "top.txt"}));
}

TEST_F(RestoreViews, EveryViewOpensAFolderAndAsksForTheMenuOfItsSelection)
{
    const auto& c = delegate->window().controls();
    delegate->switchView(QRMainWindow::ListView);
    EXPECT_EQ(rows(c.listView->model()), (QStringList{"a.txt", "inner"}));
    // Emitted by hand in place of a double click; the window has to react to the signal in the
    // same way.
    emit c.listView->rootPathChanged("/docs/inner");
    EXPECT_EQ(delegate->currentPath(), std::optional<QString>("/docs/inner"));
    EXPECT_EQ(rows(c.listView->model()), QStringList{"b.txt"});
    EXPECT_EQ(c.folderTree->selectedPaths(), QStringList{"/docs/inner"});
    EXPECT_EQ(delegate->window().windowTitle(), "inner");

    // The folder holds just b.txt, so row 0 is that file.
    c.listView->treeView()->selectionModel()->select(c.listView->model()->index(0, 0),
                                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(delegate->selectedPaths(), QStringList{"/docs/inner/b.txt"});
    // The menu is deleted by the test, which takes it over here.
    std::unique_ptr<QMenu> menu(delegate->menuForItem(delegate->selectedPaths()));
    ASSERT_NE(menu, nullptr);
    // Compared by pointer: the menu has to carry the window's own actions, not lookalikes with the
    // same text.
    EXPECT_TRUE(menu->actions().contains(c.restoreAction));
    EXPECT_TRUE(menu->actions().contains(c.deleteAction));
    EXPECT_EQ(delegate->menuForItem({}), nullptr) << "no menu for the background";

    delegate->switchView(QRMainWindow::ApplicationsView);
    // The file selected in the list a moment ago must not carry over, or an action here would
    // apply to something the user no longer sees.
    EXPECT_TRUE(delegate->selectedPaths().isEmpty()) << "the grid of applications selects no file";
}
