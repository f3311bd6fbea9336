// The applications view's grouping, its background run and the detail list.
#include "app/browserkit/ApplicationAnalysis.h"
#include "app/browserkit/ApplicationModels.h"
#include "app/browserkit/ApplicationsView.h"

#include "app/browserkit/tests/SnapshotFixture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

namespace apps = browserkit::applications;
using browserkit::testing::fileInfo;
using browserkit::testing::folderInfo;

// Text files open in "Editor", images in "viewer"; nothing else has an application.
std::optional<apps::Application> fakeLookup(const QString& name)
{
    // The suffixes are compared with their letter case, so "a.TXT" would have no application.
    if (name.endsWith(".txt") || name.endsWith(".md"))
        return apps::Application{"editor.desktop", "Editor", "accessories-text-editor"};
    if (name.endsWith(".png"))
        return apps::Application{"viewer.desktop", "viewer", "image-viewer"};
    return std::nullopt;
}

// Keeps the order of the files in the group, so comparing with a list also checks that order.
QStringList paths(const apps::Group& group)
{
    QStringList list;
    for (const BrowserItem& file : group.files)
        list << file.path;
    return list;
}

// Covers the walk, the progress calls and the order of the groups in one run, with one file of
// unknown type to produce the group for the rest.
TEST(Applications, GroupsEveryFileBelowTheFolderByItsApplication)
{
    auto snapshot = browserkit::testing::mixedSnapshot();
    snapshot->addItemAtPath("/Docs/b.txt", fileInfo(1));
    snapshot->addItemAtPath("/Docs/unknown.zzz", fileInfo(1));
    // A folder named like a file is walked into, not grouped.
    snapshot->addItemAtPath("/Docs/album.png", folderInfo());
    // This file lies in a folder whose own name ends in ".png"; it must be found below that
    // folder, and the folder itself must not count as an image.
    snapshot->addItemAtPath("/Docs/album.png/cover.png", fileInfo(1));

    const std::vector<BrowserItem> files = apps::collectFiles(*snapshot, "/Docs");
    qsizetype lastDone = 0;
    const auto groups = apps::groupByApplication(files, fakeLookup, [&](qsizetype done, qsizetype total) {
        // Four files lie below /Docs: a.txt from the fixture, then b.txt, unknown.zzz and
        // album.png/cover.png. The folder album.png is not counted.
        EXPECT_EQ(total, 4);
        lastDone = done;
    });
    EXPECT_EQ(lastDone, 4) << "the progress reaches its end with the last file";
    // A fatal check, since the lines below index the groups and would read past the end of a
    // shorter list.
    ASSERT_EQ(groups.size(), 3u);
    // By name, exact comparison: capitals first, "Others" among them.
    EXPECT_EQ(groups[0].application.name, "Editor");
    EXPECT_EQ(paths(groups[0]), QStringList({"/Docs/a.txt", "/Docs/b.txt"}));
    EXPECT_EQ(groups[0].countText(), "2 files");
    EXPECT_EQ(groups[1].application.name, "Others");
    EXPECT_TRUE(groups[1].isOthers());
    EXPECT_EQ(paths(groups[1]), QStringList({"/Docs/unknown.zzz"}));
    EXPECT_EQ(groups[1].countText(), "1 file");
    // The lower-case "v" sorts after the "O" of "Others" in an exact comparison, so the group for
    // files without an application is not the last one.
    EXPECT_EQ(groups[2].application.name, "viewer");
    EXPECT_EQ(paths(groups[2]), QStringList({"/Docs/album.png/cover.png"}));
}

// Two files share a name but not a folder. The answer for "readme.txt" is reused for the second
// one, so the count stays at 1 while both files still land in the group.
TEST(Applications, AskTheLookupOncePerName)
{
    auto snapshot = browserkit::testing::emptySnapshot();
    snapshot->addItemAtPath("/A/readme.txt", fileInfo(1));
    snapshot->addItemAtPath("/B/readme.txt", fileInfo(1));
    int asked = 0;
    const auto groups = apps::groupByApplication(apps::collectFiles(*snapshot, "/"), [&](const QString& name) {
        ++asked;
        return fakeLookup(name);
    });
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].files.size(), 2u);
}

TEST(Applications, AnAnalysisReplacedByANewerOneIsDropped)
{
    auto snapshot = browserkit::testing::mixedSnapshot();
    ApplicationAnalysis analysis(fakeLookup);
    QSignalSpy finished(&analysis, &ApplicationAnalysis::finished);
    // The two starts follow each other without a return to the event loop, and only the second one
    // may report. The path passed beside the partial snapshot is what lets the result carry paths
    // such as "/Docs/a.txt" rather than "/a.txt".
    analysis.start(snapshot->subDirsnapshotAtPath("/Documents", false), "/Documents");
    analysis.start(snapshot->subDirsnapshotAtPath("/Docs", false), "/Docs");
    analysis.waitForDone();
    // QSignalSpy::wait waits for a new emission and returns false when the signal came before the
    // call, so a count of 1 is accepted as well.
    ASSERT_TRUE(finished.wait(5000) || finished.count() == 1);
    // Gives a late result of the replaced run the chance to arrive before the signals are counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(finished.count(), 1) << "the first run's result never shows";
    const auto groups = finished.first().first().value<std::vector<apps::Group>>();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(paths(groups[0]), QStringList({"/Docs/a.txt"})) << "paths are those of the whole snapshot";
    EXPECT_FALSE(analysis.isRunning());
}

TEST(Applications, DetailListShowsKindsFoldersAndRenamesInPlace)
{
    QStringList folderNames{"b.txt", "A.pdf", "a.doc", "taken.txt"};
    // The second argument supplies the sibling names a typed name is checked against; here it
    // returns the same list for whatever folder it is asked about.
    ApplicationDetailModel model(nullptr, [&](const QString&) { return folderNames; });
    const auto file = [](const QString& path) { return BrowserItem::fromAttributes(path, fileInfo(1536)); };
    // The files are handed over unsorted, so the order read back below is the model's own.
    model.setFiles({file("/D/b.txt"), file("/D/A.pdf"), file("/D/a.doc"), file("/notes"), file("/D/x.tar.gz")});
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.index(row, ApplicationDetailModel::FilenameColumn).data().toString();
    // The names are compared exactly: the capital of "A.pdf" comes before "a.doc", while ignoring
    // letter case would put "a.doc" first.
    EXPECT_EQ(names, QStringList({"A.pdf", "a.doc", "b.txt", "notes", "x.tar.gz"}));
    // Finds the row by path, so the checks below do not depend on the sort order.
    const auto cell = [&](const QString& path, int column) { return model.index(model.rowOfPath(path), column).data().toString(); };
    EXPECT_EQ(cell("/D/A.pdf", ApplicationDetailModel::KindColumn), "PDF");
    // The kind is the last extension in capitals: "x.tar.gz" gives "GZ", and a name without a dot
    // gives an empty text.
    EXPECT_EQ(cell("/D/x.tar.gz", ApplicationDetailModel::KindColumn), "GZ");
    EXPECT_EQ(cell("/notes", ApplicationDetailModel::KindColumn), "");
    EXPECT_EQ(cell("/notes", ApplicationDetailModel::PathColumn), "/");
    EXPECT_EQ(cell("/D/b.txt", ApplicationDetailModel::PathColumn), "/D");
    // 1536 bytes divided by 1024 are 1.5 KB.
    EXPECT_EQ(cell("/D/b.txt", ApplicationDetailModel::SizeColumn), "1.5 KB");
    EXPECT_EQ(cell("/D/b.txt", ApplicationDetailModel::VersionsColumn), "-");

    QSignalSpy asked(&model, &ApplicationDetailModel::renameRequested);
    QSignalSpy refused(&model, &ApplicationDetailModel::renameRefused);
    const QModelIndex b = model.index(model.rowOfPath("/D/b.txt"), 0);
    EXPECT_FALSE(model.setData(b, "taken.txt"));
    EXPECT_FALSE(model.setData(b, "a|b"));
    EXPECT_FALSE(model.setData(b, "b.txt")) << "its own name is no rival";
    // Three names were turned down but only two signals came: the unchanged name is dropped
    // silently, while the taken and the unusable one are reported.
    EXPECT_EQ(refused.count(), 2);
    // A change of letter case alone is a real rename, as the sibling "b.txt" does not equal
    // "B.txt".
    EXPECT_TRUE(model.setData(b, "B.txt"));
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.first(), QVariantList({"/D/b.txt", "/D/B.txt"}));

    // The finished rename and later updates keep the row in its place.
    const int row = model.rowOfPath("/D/b.txt");
    // Until this call the row answers to its old path, since setData only asked for the rename.
    // The row stays at 2, although sorting anew would put "B.txt" at 1, between "A.pdf" and
    // "a.doc".
    model.renameRow("/D/b.txt", "/D/B.txt");
    EXPECT_EQ(model.rowOfPath("/D/B.txt"), row);
    model.updateRow("/D/B.txt", file("/D/B.txt"));
    EXPECT_EQ(model.rowOfPath("/D/B.txt"), row);
}

TEST(Applications, TheViewOpensAGroupOnlyOnceLoaded)
{
    ApplicationDetailModel detail(nullptr, {});
    ApplicationsView view(&detail);
    auto snapshot = browserkit::testing::mixedSnapshot();
    view.setLoading(true);
    // The groups are set while the view is still loading, so the refusal below comes from the
    // loading state and not from a lack of groups.
    view.setGroups(apps::groupByApplication(apps::collectFiles(*snapshot, "/"), fakeLookup));
    EXPECT_FALSE(view.openGroup(0)) << "a double click during the analysis does nothing";
    view.setLoading(false);
    // Row 0 is "Editor", the first group by name; it holds the .txt and .md files of the whole
    // snapshot, whatever their folder.
    EXPECT_TRUE(view.openGroup(0));
    EXPECT_TRUE(view.isDetailShown());
    EXPECT_EQ(detail.rowCount(), 4);  // a.txt, notes.md, readme.txt and old.txt in the trash
    view.setLoading(true);
    EXPECT_FALSE(view.isDetailShown()) << "a new analysis shows the grid";
}

} // namespace
