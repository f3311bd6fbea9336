// The backup selection editor over a temporary tree: ticks and unticks in
// both trees and the lists they leave, the tick boxes' states, the volumes
// coming and going, and a folder that went missing.
#include "app/backup/AQVExclusionsViewController.h"
#include "app/backup/tests/SelectionFixtureTree.h"
#include "app/backup/tests/SelectionTreeSearch.h"
#include "platform/values/PropertyList.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

namespace {

using Tree = SelectionTreeModel::Tree;

// The editor over the fixture tree: home/ann is the home folder, whose
// standard exclusions (with a name repeated, as the stored table has) are
// .cache and Downloads.
struct EditorFixture {
    // The paths come in relative to the temporary tree and are made absolute in the initialiser
    // list, so `tree` must already be built by then. The editor is given lambdas that read this
    // fixture's members at the time of each call: a test can change the stored lists or the
    // volumes later, and the fixture must stay at the address where it was built.
    explicit EditorFixture(QStringList inclusions = {}, QStringList exclusions = {})
        : storedInclusions(absolute(inclusions)), storedExclusions(absolute(exclusions))
    {
        AQVExclusionsViewController::Dependencies deps;
        deps.loadInclusions = [this] { return storedInclusions; };
        deps.loadExclusions = [this] { return storedExclusions; };
        // The expectations inside run whenever the editor asks for the standard exclusions, so a
        // wrong root fails the test that led to the call. .cache comes twice in the answer; the
        // tests expect it once in the editor's list.
        deps.getStandardExclusions = [this](const QString& standardRoot, const QString& localRoot) {
            EXPECT_EQ(standardRoot, tree.home());
            EXPECT_EQ(localRoot, tree.home());
            return absolute({QStringLiteral("home/ann/.cache"), QStringLiteral("home/ann/Downloads"),
                             QStringLiteral("home/ann/.cache")});
        };
        deps.rootFolders = [this] {
            NeoFileSystemItem::RootFolders folders;
            folders.usersFolder = tree.usersFolder();
            folders.computerName = QStringLiteral("fixture-computer");
            folders.volumePaths = volumes;
            return folders;
        };
        deps.homeFolder = tree.home();
        deps.practiceMountFolders = {tree.mountFolder()};
        deps.watchVolumes = false;
        editor = std::make_unique<AQVExclusionsViewController>(deps);
        view = editor->view();
        // Shown at a fixed size, because isVisible() on a button is true only when its ancestors
        // are shown as well, and the click test needs rows that are laid out.
        view->resize(800, 400);
        view->show();
    }

    QStringList absolute(const QStringList& relative) const
    {
        QStringList paths;
        for (const QString& path : relative)
            paths << tree.path(path);
        return paths;
    }
    SelectionTreeModel* model(Tree which) const
    {
        return which == Tree::Inclusions ? editor->inclusionModel() : editor->exclusionModel();
    }
    // The search fetches the children of folders on the way, so a lookup can fill more of the
    // model although this method is const. The index is invalid when the tree does not show the
    // path.
    QModelIndex find(Tree which, const QString& relative) const
    {
        return selectiontreesearch::find(model(which), tree.path(relative));
    }
    // A failed ASSERT leaves this helper but not the test that called it, so the caller runs on
    // with the tick unchanged and its later checks may fail too.
    void setTick(Tree which, const QString& relative, Qt::CheckState state)
    {
        const QModelIndex index = find(which, relative);
        ASSERT_TRUE(index.isValid()) << qPrintable(relative);
        ASSERT_TRUE(model(which)->setData(index, int(state), Qt::CheckStateRole)) << qPrintable(relative);
    }
    // No value means that the row has no tick box, but a path that is not found gives the same
    // answer, since an invalid index yields an invalid QVariant. A test that expects std::nullopt
    // has to check the index first.
    std::optional<Qt::CheckState> tickOf(Tree which, const QString& relative) const
    {
        const QVariant state = find(which, relative).data(Qt::CheckStateRole);
        return state.isValid() ? std::optional(Qt::CheckState(state.toInt())) : std::nullopt;
    }
    QStringList inclusions() const
    {
        QStringList included, excluded;
        editor->getInclusions(included, excluded);
        return included;
    }
    QStringList exclusions() const
    {
        QStringList included, excluded;
        editor->getInclusions(included, excluded);
        return excluded;
    }

    // The order matters: the stored lists are initialised through tree.path(), so the tree comes
    // first, and the editor comes after the members its lambdas read, so that it is destroyed
    // before them.
    SelectionFixtureTree tree;
    QStringList storedInclusions;
    QStringList storedExclusions;
    QStringList volumes;
    std::unique_ptr<AQVExclusionsViewController> editor;
    QWidget* view = nullptr;
};

TEST(SelectionEditorTest, TicksAndUnticksLeaveTheseLists)
{
    enum Action { Tick, Untick };
    struct Operation {
        Tree tree;
        Action action;
        const char* path;
    };
    // Paths are relative to the fixture tree. The expected lists are compared element by element,
    // so they fix the order too: a newly ticked folder belongs at the end.
    struct Case {
        const char* name;
        QStringList inclusions, exclusions;
        std::vector<Operation> operations;
        QStringList expectedInclusions, expectedExclusions;
    };
    const QString documents = QStringLiteral("home/ann/Documents");
    const QString documents2 = QStringLiteral("home/ann/Documents2");
    const QString pictures = QStringLiteral("home/ann/Pictures");
    const QString holiday = QStringLiteral("home/ann/Pictures/Holiday");
    const QString beach = QStringLiteral("home/ann/Pictures/Holiday/beach.jpg");
    const QString taxes2024 = QStringLiteral("home/ann/Documents/Taxes/2024.pdf");
    const QString ann = QStringLiteral("home/ann");
    const QString bobDocuments = QStringLiteral("home/bob/Documents");
    const QString cache = QStringLiteral("home/ann/.cache");
    const QString downloads = QStringLiteral("home/ann/Downloads");
    const QString volume = QStringLiteral("media/ann/USB-STICK");
    // In the third case, ticking home/ann takes out Documents and Pictures, which lie inside it,
    // and puts home/ann after home/bob/Documents. 2024.pdf stays excluded because it is still
    // inside a ticked folder, and as home/ann is the home folder, .cache and Downloads follow it.
    // In the first case, unticking Documents drops 2024.pdf, but Holiday stays since Pictures is
    // still ticked. In the seventh, beach.jpg remains listed even though its folder Holiday is
    // excluded afterwards.
    const Case cases[] = {
        {"unticking a folder drops the exclusions inside it and no others",
         {documents, pictures}, {taxes2024, holiday},
         {{Tree::Inclusions, Untick, "home/ann/Documents"}},
         {pictures}, {holiday}},
        {"a folder whose name extends another's is not inside it",
         {documents}, {QStringLiteral("home/ann/Documents/notes.txt"), QStringLiteral("home/ann/Documents2/draft.txt")},
         {{Tree::Inclusions, Untick, "home/ann/Documents"}},
         {}, {QStringLiteral("home/ann/Documents2/draft.txt")}},
        {"ticking a folder replaces the ticked folders inside it",
         {documents, pictures, bobDocuments}, {taxes2024},
         {{Tree::Inclusions, Tick, "home/ann"}},
         {bobDocuments, ann}, {taxes2024, cache, downloads}},
        {"ticking a folder whose name begins another's keeps the other",
         {documents2}, {},
         {{Tree::Inclusions, Tick, "home/ann/Documents"}},
         {documents2, documents}, {}},
        {"the standard exclusions join once while the home folder is ticked",
         {ann}, {cache},
         {{Tree::Inclusions, Tick, "home/bob/Documents"}, {Tree::Inclusions, Untick, "home/bob/Documents"},
          {Tree::Inclusions, Tick, "home/bob/Documents"}},
         {ann, bobDocuments}, {cache, downloads}},
        {"ticking and unticking in the exclusion tree",
         {documents}, {},
         {{Tree::Exclusions, Tick, "home/ann/Documents/Taxes/2024.pdf"},
          {Tree::Exclusions, Tick, "home/ann/Documents/Letters"},
          {Tree::Exclusions, Untick, "home/ann/Documents/Letters"}},
         {documents}, {taxes2024}},
        {"nested exclusions of the remaining folders are kept",
         {documents, pictures}, {QStringLiteral("home/ann/Documents/Taxes/2025.pdf"), beach},
         {{Tree::Exclusions, Tick, "home/ann/Pictures/Holiday"}, {Tree::Inclusions, Untick, "home/ann/Documents"}},
         {pictures}, {beach, holiday}},
        {"a volume's folder is ticked like any other",
         {}, {},
         {{Tree::Inclusions, Tick, "media/ann/USB-STICK/Backups"}, {Tree::Inclusions, Tick, "media/ann/USB-STICK"}},
         {volume}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f(c.inclusions, c.exclusions);
        // The editor was built with no volumes, so the stick has to be set and announced before
        // the operations run; otherwise the last case would not find it in the tree.
        f.volumes = {f.tree.volume()};
        f.editor->volumesChangedWithNotification();
        for (const Operation& op : c.operations)
            f.setTick(op.tree, QString::fromLatin1(op.path), op.action == Tick ? Qt::Checked : Qt::Unchecked);
        EXPECT_EQ(f.inclusions(), f.absolute(c.expectedInclusions));
        EXPECT_EQ(f.exclusions(), f.absolute(c.expectedExclusions));
    }
}

TEST(SelectionEditorTest, TickBoxesShowWhatIsTickedAndWhatLiesBelow)
{
    EditorFixture f({QStringLiteral("home/ann/Documents")},
                    {QStringLiteral("home/ann/Documents/Taxes/2024.pdf"), QStringLiteral("home/ann/Documents/Letters")});
    struct Case {
        Tree tree;
        const char* path;
        std::optional<Qt::CheckState> tick;
        bool expandable;
    };
    // home/ann is partly ticked because Documents below it is ticked, and Taxes because 2024.pdf
    // is excluded while 2025.pdf is not. A ticked folder cannot be opened further: Letters is
    // expected to have no children though it holds mum.odt. Documents2 stays expandable in the
    // inclusion tree although its one file is not listed there.
    const Case cases[] = {
        {Tree::Inclusions, "home", std::nullopt, true},
        {Tree::Inclusions, "home/ann", Qt::PartiallyChecked, true},
        {Tree::Inclusions, "home/ann/Documents", Qt::Checked, false},
        {Tree::Inclusions, "home/ann/Documents2", Qt::Unchecked, true},
        {Tree::Inclusions, "home/bob", Qt::Unchecked, true},
        {Tree::Exclusions, "home/ann/Documents", std::nullopt, true},
        {Tree::Exclusions, "home/ann/Documents/Taxes", Qt::PartiallyChecked, true},
        {Tree::Exclusions, "home/ann/Documents/Taxes/2024.pdf", Qt::Checked, false},
        {Tree::Exclusions, "home/ann/Documents/Taxes/2025.pdf", Qt::Unchecked, false},
        {Tree::Exclusions, "home/ann/Documents/Letters", Qt::Checked, false},
        {Tree::Exclusions, "home/ann/Documents/notes.txt", Qt::Unchecked, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QModelIndex index = f.find(c.tree, QString::fromLatin1(c.path));
        // Needed for the rows that expect no tick box: tickOf() also gives std::nullopt for a path
        // that is not found, so a missing row would pass that check unnoticed.
        ASSERT_TRUE(index.isValid());
        EXPECT_EQ(f.tickOf(c.tree, QString::fromLatin1(c.path)), c.tick);
        EXPECT_EQ(f.model(c.tree)->hasChildren(index), c.expandable);
    }
    // The exclusion tree heads each included folder with its whole path.
    const QModelIndex root = f.editor->exclusionModel()->index(0, SelectionTreeModel::FileName);
    EXPECT_EQ(root.data().toString(), f.tree.path(QStringLiteral("home/ann/Documents")));
    EXPECT_EQ(f.editor->exclusionModel()->rowCount(), 1);
    // The inclusion tree lists folders only; the exclusion tree files too, with their sizes.
    EXPECT_FALSE(f.find(Tree::Inclusions, QStringLiteral("home/ann/Documents2/draft.txt")).isValid());
    const QModelIndex file = f.find(Tree::Exclusions, QStringLiteral("home/ann/Documents/notes.txt"));
    EXPECT_EQ(file.siblingAtColumn(SelectionTreeModel::FileSize).data().toString(), QStringLiteral("900 B"));
}

TEST(SelectionEditorTest, AClickOnATickBoxInTheViewChangesTheList)
{
    EditorFixture f({QStringLiteral("home/ann/Documents")});
    QTreeView* outline = f.editor->inclusionOutlineView();
    const QModelIndex pictures = f.find(Tree::Inclusions, QStringLiteral("home/ann/Pictures"));
    ASSERT_TRUE(pictures.isValid());
    // scrollTo() also expands the parents of the row. The search fetched them in the model but did
    // not open them in the view, and visualRect() of a row inside a closed folder is empty.
    outline->scrollTo(pictures);
    QStyleOptionViewItem option;
    option.initFrom(outline);
    option.rect = outline->visualRect(pictures);
    // Without this feature the style reserves no room for a tick box, and the rectangle asked for
    // below would be empty. option.rect is in viewport coordinates, so the resulting box is as
    // well, and the click goes to the viewport.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = outline->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, outline);
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, box.center());
    EXPECT_EQ(f.inclusions(), f.absolute({QStringLiteral("home/ann/Documents"), QStringLiteral("home/ann/Pictures")}));
    // Both ticked folders now head the exclusion tree.
    EXPECT_EQ(f.editor->exclusionModel()->rowCount(), 2);
}

TEST(SelectionEditorTest, VolumesAppearAndDisappearWithTheMountTable)
{
    EditorFixture f;
    const QModelIndex computer = f.editor->inclusionModel()->index(1, SelectionTreeModel::FileName);
    EXPECT_EQ(computer.data().toString(), QStringLiteral("fixture-computer"));
    EXPECT_FALSE(f.editor->inclusionModel()->hasChildren(computer));

    f.volumes = {f.tree.volume()};
    f.editor->volumesChangedWithNotification();
    EXPECT_TRUE(f.find(Tree::Inclusions, QStringLiteral("media/ann/USB-STICK")).isValid());
    f.setTick(Tree::Inclusions, QStringLiteral("media/ann/USB-STICK/Backups"), Qt::Checked);

    // Unmounted: the volume leaves the tree; its ticked folder stays, and
    // shows in the exclusion tree as a folder that is missing.
    ASSERT_TRUE(QDir(f.tree.volume()).removeRecursively());
    // Two things change: the folder is gone from the disk, which makes the ticked Backups missing,
    // and the volume is gone from the list, which takes it out of the inclusion tree once
    // announced.
    f.volumes.clear();
    f.editor->volumesChangedWithNotification();
    EXPECT_FALSE(f.editor->inclusionModel()->hasChildren(f.editor->inclusionModel()->index(1, 0)));
    EXPECT_FALSE(f.find(Tree::Inclusions, QStringLiteral("media/ann/USB-STICK")).isValid());
    EXPECT_EQ(f.inclusions(), f.absolute({QStringLiteral("media/ann/USB-STICK/Backups")}));
    const QModelIndex missing = f.find(Tree::Exclusions, QStringLiteral("media/ann/USB-STICK/Backups"));
    ASSERT_TRUE(missing.isValid());
    EXPECT_TRUE(f.editor->exclusionModel()->itemAt(missing)->isMissing());
}

TEST(SelectionEditorTest, AMissingFolderCanBeRemovedOnceSelected)
{
    // Projects is not among the folders the fixture tree creates, so it is stored as included yet
    // missing on disk, while Documents exists. Each has one exclusion, to tell which of them goes
    // with the removal.
    EditorFixture f({QStringLiteral("home/ann/Documents"), QStringLiteral("home/ann/Projects")},
                    {QStringLiteral("home/ann/Projects/build"), QStringLiteral("home/ann/Documents/Letters")});
    QPushButton* remove = f.editor->removeBackupSetButton();
    EXPECT_FALSE(remove->isVisible());
    QTreeView* exclusions = f.editor->exclusionOutlineView();
    exclusions->setCurrentIndex(f.find(Tree::Exclusions, QStringLiteral("home/ann/Documents")));
    EXPECT_FALSE(remove->isVisible());
    exclusions->setCurrentIndex(f.find(Tree::Exclusions, QStringLiteral("home/ann/Projects")));
    // The button appears for the missing folder and not for Documents above. Removing Projects
    // takes its excluded build folder out as well, and Documents/Letters stays.
    ASSERT_TRUE(remove->isVisible());
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_FALSE(remove->isVisible());
    EXPECT_EQ(f.inclusions(), f.absolute({QStringLiteral("home/ann/Documents")}));
    EXPECT_EQ(f.exclusions(), f.absolute({QStringLiteral("home/ann/Documents/Letters")}));
    EXPECT_FALSE(f.find(Tree::Exclusions, QStringLiteral("home/ann/Projects")).isValid());
}

TEST(SelectionEditorTest, RestoreDefaultsLeavesTheHomeFolderAndItsStandardExclusions)
{
    EditorFixture f({QStringLiteral("home/bob/Documents")}, {QStringLiteral("home/bob/Documents/cv.odt")});
    QTest::mouseClick(f.editor->restoreDefaultsButton(), Qt::LeftButton);
    EXPECT_EQ(f.inclusions(), QStringList{f.tree.home()});
    EXPECT_EQ(f.exclusions(), f.absolute({QStringLiteral("home/ann/.cache"), QStringLiteral("home/ann/Downloads")}));
    EXPECT_EQ(f.tickOf(Tree::Inclusions, QStringLiteral("home/ann")), std::optional(Qt::Checked));
}

TEST(SelectionEditorTest, HiddenItemsShowOnlyWhenAskedFor)
{
    EditorFixture f({QStringLiteral("home/ann")});
    // home/ann is ticked and so heads the exclusion tree, where .cache would be one of its rows;
    // the leading dot makes it hidden. The search is run again after the box is ticked, because an
    // index from before may no longer hold.
    EXPECT_FALSE(f.find(Tree::Exclusions, QStringLiteral("home/ann/.cache")).isValid());
    f.editor->hiddenFilesCheckBox()->setChecked(true);
    EXPECT_TRUE(f.find(Tree::Exclusions, QStringLiteral("home/ann/.cache")).isValid());
}

TEST(SelectionEditorTest, ClosingForgetsTheEditsAndReadsTheStoredListsAgain)
{
    EditorFixture f({QStringLiteral("home/ann/Documents")});
    f.setTick(Tree::Inclusions, QStringLiteral("home/ann/Music"), Qt::Checked);
    EXPECT_EQ(f.inclusions().size(), 2);
    // The stored list is changed behind the open editor. After close() the result is Pictures,
    // neither the edited Documents and Music nor the Documents first loaded, which shows that the
    // lists are loaded again and not just rolled back.
    f.storedInclusions = f.absolute({QStringLiteral("home/ann/Pictures")});
    f.editor->close();
    EXPECT_EQ(f.inclusions(), f.storedInclusions);
    EXPECT_EQ(f.tickOf(Tree::Inclusions, QStringLiteral("home/ann/Pictures")), std::optional(Qt::Checked));
    EXPECT_EQ(f.tickOf(Tree::Inclusions, QStringLiteral("home/ann/Music")), std::optional(Qt::Unchecked));
}

TEST(SelectionEditorTest, ThePracticeDataButtonShowsOnlyWhileItsVolumeIsMounted)
{
    for (bool mounted : {false, true}) {
        SCOPED_TRACE(mounted);
        SelectionFixtureTree tree;
        if (mounted) {
            ASSERT_TRUE(QDir(tree.mountFolder()).mkpath(QStringLiteral("MacPracticeData")));
        }
        AQVExclusionsViewController::Dependencies deps;
        deps.practiceMountFolders = {tree.mountFolder()};
        deps.watchVolumes = false;
        AQVExclusionsViewController editor(deps);
        editor.view();
        // isHidden() and not isVisible(): this view is not shown, so isVisible() would be false in
        // both rounds, while isHidden() tells whether the button itself was hidden.
        EXPECT_EQ(!editor.setMpDefaultButton()->isHidden(), mounted);
    }
}

TEST(SelectionEditorTest, ThePracticeDataFoldersJoinTheInclusionsOnce)
{
    EditorFixture f({QStringLiteral("home/ann/Documents")});
    const QString databases = f.tree.path(QStringLiteral("media/ann/MacPracticeData/Databases/Main"));
    ASSERT_TRUE(QDir().mkpath(databases));
    const QString daily = f.tree.path(QStringLiteral("media/ann/USB-STICK/Backups"));
    // The preferences name the existing Backups folder as a destination. setMpDefaults() is
    // expected to take DestinationPath from here and add it after Documents, followed by
    // Data/Attachments in the same database folder, although this test does not create that one.
    ASSERT_TRUE(platform::PropertyList::writeFile(
        databases + QStringLiteral("/BackupPreferences.plist"),
        QVariantMap{{QStringLiteral("Backups"), QVariantList{QVariantMap{{QStringLiteral("DestinationPath"), daily}}}}},
        platform::PropertyList::Format::Xml));
    const QStringList expected{f.tree.path(QStringLiteral("home/ann/Documents")), daily,
                               databases + QStringLiteral("/Data/Attachments")};
    f.editor->setMpDefaults();
    EXPECT_EQ(f.inclusions(), expected);
    // The second call must find both folders already listed and leave the list as it is. The three
    // rows expected below are Documents, Backups and Attachments, so a folder missing on disk
    // heads the exclusion tree too.
    f.editor->setMpDefaults();
    EXPECT_EQ(f.inclusions(), expected);
    EXPECT_EQ(f.editor->exclusionModel()->rowCount(), 3);
}

} // namespace
