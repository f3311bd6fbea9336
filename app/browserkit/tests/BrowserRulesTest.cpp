// The rules of the browser kit: path components, typed names, drop plans, the path bar's fitting.
#include "app/browserkit/BreadcrumbBar.h"
#include "app/browserkit/BrowserDragDrop.h"
#include "app/browserkit/BrowserItem.h"
#include "app/browserkit/BrowserPaths.h"

#include "core/snapshot/DirSnapshot.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QToolButton>

namespace paths = browserkit::paths;

namespace {

// The root has no parent and is its own name, a trailing slash does not add a component, and an
// empty path has neither parent nor name.
TEST(BrowserPaths, ComponentsAndParents)
{
    struct Case {
        QString path;
        std::optional<QString> parent;
        QString name;
    };
    const Case cases[] = {
        {"/", std::nullopt, "/"},          {"/A", "/", "A"},         {"/A/b.txt", "/A", "b.txt"},
        {"/A/B/", "/A", "B"},              {"", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paths::parentOf(c.path), c.parent) << qPrintable(c.path);
        EXPECT_EQ(paths::nameOf(c.path), c.name) << qPrintable(c.path);
    }
    // Joining to the root must not double the slash: "/" and "A" give "/A", not "//A".
    EXPECT_EQ(paths::joined("/", "A"), "/A");
    EXPECT_EQ(paths::joined("/A", "b"), "/A/b");
    EXPECT_EQ(paths::ancestry("/A/B"), QStringList({"/", "/A", "/A/B"}));
}

// A plain prefix comparison would take "/Documents/x" to lie in "/Doc", because the characters
// match. The folder counts as inside itself, and the root contains any absolute path.
TEST(BrowserPaths, InsideComparesWholeComponents)
{
    EXPECT_TRUE(paths::isAtOrBelow("/Doc", "/Doc"));
    EXPECT_TRUE(paths::isAtOrBelow("/Doc/x", "/Doc"));
    EXPECT_FALSE(paths::isAtOrBelow("/Documents/x", "/Doc"));
    EXPECT_FALSE(paths::isAtOrBelow("/Trashcan", "/Trash"));
    EXPECT_TRUE(paths::isAtOrBelow("/anything", "/"));
}

TEST(BrowserPaths, BaseNameLeavesTheExtension)
{
    // The length counts the characters before the last dot, so "archive.tar.gz" gives 11 for
    // "archive.tar". A leading dot as in ".profile" and a final one as in "dots." start no
    // extension, and the whole name counts.
    const std::pair<QString, int> cases[] = {
        {"report.txt", 6}, {"archive.tar.gz", 11}, {"README", 6}, {".profile", 8}, {"dots.", 5}};
    for (const auto& [name, length] : cases)
        EXPECT_EQ(paths::baseNameLength(name), length) << qPrintable(name);
    EXPECT_TRUE(paths::isPackageName("Tools.app"));
    // The suffix must be the complete extension; ".apple" merely begins like ".app".
    EXPECT_FALSE(paths::isPackageName("Tools.apple"));
}

TEST(BrowserPaths, TypedNames)
{
    const QStringList siblings{"report.txt", "Photos"};
    // The messages are written out here instead of taken from the kit, so a change of wording
    // shows up as a failure.
    const QString taken = QStringLiteral("The name %1 is already taken. Please choose a different name.");
    const QString unusable = QStringLiteral("The name %1 can’t be used.");
    struct Case {
        QString name;
        QString ownName;
        QString message;  // empty: accepted
    };
    const Case cases[] = {
        {"Photos", "a.txt", taken.arg("Photos")},
        {"photos", "a.txt", ""},  // letter case makes another name
        {"a:b", "a.txt", unusable.arg("a:b")},
        {"x/y", "a.txt", unusable.arg("x/y")},
        {"..", "a.txt", unusable.arg("..")},
        {".", "a.txt", unusable.arg(".")},
        {"new.txt", "a.txt", ""},
        // The item's own name is no rival of itself.
        {"report.txt", "report.txt", ""},
    };
    for (const Case& c : cases) {
        // An accepted name gives no value, which is turned into an empty text so that one table
        // can hold accepted and refused names alike.
        const auto refused = paths::checkTypedName(c.name, siblings, c.ownName);
        EXPECT_EQ(refused ? refused->message : QString(), c.message) << qPrintable(c.name);
    }
    // A line break in the name is shown in the message as the visible text \x0a. The "b" after it
    // is the name's own last letter, so the doubled backslash in the expected text yields "a",
    // "\x0a" and "b".
    const auto control = paths::checkTypedName(QStringLiteral("a\nb"), siblings, "a.txt");
    ASSERT_TRUE(control);
    EXPECT_EQ(control->message, unusable.arg("a\\x0ab"));
    EXPECT_EQ(control->informativeText, "Try using a name with fewer characters, or with no special characters.");
    // Empty and unchanged names have a check of their own, which gives a plain yes or no and no
    // message.
    EXPECT_TRUE(paths::isUnchangedOrEmpty("", "a"));
    EXPECT_TRUE(paths::isUnchangedOrEmpty("a", "a"));
}

// Shows how missing or ill-typed attributes are read: they leave a field unset or at its default
// instead of making the item fail.
TEST(BrowserItem, ReadsNodeDictionaries)
{
    const BrowserItem package = BrowserItem::fromNode(
        {{DirSnapshotNodePathKey, "/Mail.app"}, {NSFileType, NSFileTypeDirectory}, {NSFileSize, qint64(4)}});
    // Both conditions are needed for a package, a directory and the extension; the regular file
    // "notes.app" below has only the extension.
    EXPECT_TRUE(package.isPackage());
    EXPECT_FALSE(package.opensAsFolder());
    const BrowserItem notes = BrowserItem::fromNode({{DirSnapshotNodePathKey, "/notes.app"}, {NSFileType, NSFileTypeRegular}});
    EXPECT_FALSE(notes.isPackage());
    // Without a type the item counts as a file. The size is given as text rather than as a number
    // and is therefore left unset, not read as 12.
    const BrowserItem bare = BrowserItem::fromNode({{DirSnapshotNodePathKey, "/x"}, {NSFileSize, "12"}});
    EXPECT_EQ(bare.kind, BrowserItem::Kind::File);
    EXPECT_FALSE(bare.size);
    EXPECT_FALSE(bare.modified);
    const BrowserItem undated = BrowserItem::fromNode(
        {{DirSnapshotNodePathKey, "/A"}, {NSFileType, NSFileTypeDirectory},
         {NSFileModificationDate, QDateTime::fromSecsSinceEpoch(0)}});
    EXPECT_FALSE(undated.modified) << "time 0 is no date";
}

TEST(BreadcrumbBar, OuterFoldersGiveWayWhenTheRowIsNarrow)
{
    BreadcrumbBar bar(QStringLiteral("Root"));
    bar.setPath(QStringLiteral("/work/projects/customers/northwind/letters/2026"));
    const QList<QToolButton*> buttons = bar.findChildren<QToolButton*>();
    // One button for the root and one for each of the six folders of the path, from "work" to
    // "2026".
    ASSERT_EQ(buttons.size(), 7);
    EXPECT_LT(bar.minimumSizeHint().width(), bar.sizeHint().width()) << "a deep path never widens the window";
    // isHidden reports the button's own hidden state, whereas isVisible would also depend on
    // whether the bar itself is on screen.
    const auto shown = [&] {
        QStringList names;
        for (QToolButton* button : buttons)
            if (!button->isHidden())
                names << button->text();
        return names;
    };
    // Qt holds back the resize event of a widget that is not visible, so the bar is shown before
    // its width is changed.
    bar.show();
    // Ten pixels more than the hint asks for, so that all seven buttons must fit.
    bar.resize(bar.sizeHint().width() + 10, bar.sizeHint().height());
    EXPECT_EQ(shown().size(), 7);
    bar.resize(bar.minimumSizeHint().width(), bar.sizeHint().height());
    EXPECT_EQ(shown(), QStringList{"2026"}) << "the shown folder stays";
}

// The caller owns the returned data. A web address is added after the files, so a plan made from
// this data must leave out what is not local.
QMimeData* uriList(const QStringList& files)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& file : files)
        urls << QUrl::fromLocalFile(file);
    urls << QUrl("https://example.org/not-local");
    data->setUrls(urls);
    return data;
}

TEST(BrowserDragDrop, PlansLocalFilesAsCopiesOrMoves)
{
    const BrowserDragDrop dragDrop("application/x-test-paths");
    std::unique_ptr<QMimeData> data(uriList({"/home/u/a.txt", "/home/u/B"}));
    const auto copy = dragDrop.planDrop(data.get(), "/Docs", Qt::CopyAction);
    // Three addresses went in and two come out: the web address is not among the items to copy.
    EXPECT_EQ(copy.localItems, QStringList({"/home/u/a.txt", "/home/u/B"}));
    EXPECT_FALSE(copy.moveLocalItems);
    EXPECT_TRUE(copy.moves.isEmpty());
    EXPECT_EQ(copy.folder, "/Docs");
    // For local files the drop action decides between copy and move; the plan's list of moves
    // inside the snapshot stays empty for them.
    EXPECT_TRUE(dragDrop.planDrop(data.get(), "/Docs", Qt::MoveAction).moveLocalItems);
    // A null folder means there is no target, so even usable data is refused.
    EXPECT_FALSE(dragDrop.canDrop(data.get(), QString()));
}

TEST(BrowserDragDrop, PlansItemsOfTheSnapshotAsMoves)
{
    // The callback stands for whatever supplies local copies of dragged items. It answers for the
    // first path alone, which is why one address is expected for four dragged paths.
    const BrowserDragDrop dragDrop("application/x-test-paths",
                                   [](const QStringList& paths) { return QList<QUrl>{QUrl::fromLocalFile("/cache" + paths.first())}; });
    const std::unique_ptr<QMimeData> data = dragDrop.mimeDataFor({"/A/x.txt", "/Docs/y.txt", "/A", "/A/Sub"});
    ASSERT_TRUE(data);
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile("/cache/A/x.txt")});
    // The action is a copy, yet the plan holds moves: items that carry this snapshot's own format
    // are moved whichever action is passed here.
    const auto plan = dragDrop.planDrop(data.get(), "/A/Sub", Qt::CopyAction);
    // /A/x.txt moves; /Docs/y.txt moves; /A (a folder above the target) and /A/Sub itself stay.
    const QList<QPair<QString, QString>> expected{{"/A/x.txt", "/A/Sub/x.txt"}, {"/Docs/y.txt", "/A/Sub/y.txt"}};
    EXPECT_EQ(plan.moves, expected);
    EXPECT_TRUE(plan.localItems.isEmpty()) << "the local stand-ins of our own items are no new files";
    // /Docs/y.txt already lies in the target folder and stays. /A/x.txt, /A and /A/Sub have other
    // parents, and none of them contains /Docs, so three moves remain.
    EXPECT_TRUE(dragDrop.planDrop(data.get(), "/Docs", Qt::CopyAction).moves.size() == 3);

    // Another snapshot's items are not ours to move.
    const BrowserDragDrop other("application/x-other-paths");
    // The format name tells the snapshots apart: data written under one name holds no internal
    // paths for an object made with another.
    EXPECT_TRUE(other.planDrop(data.get(), "/A/Sub", Qt::CopyAction).moves.isEmpty());
}

} // namespace
