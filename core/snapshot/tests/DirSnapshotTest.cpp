// The directory snapshot object: change lists, editing, grafting, sub-snapshots, reloads,
// comparison and files.
#include "SnapshotTestSupport.h"

#include "core/snapshot/DirSnapshot.h"
#include "core/snapshot/REDezuVarad.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>

using namespace snapshot_test;

namespace {

// Keys are left out when their value is not given, which lets a case describe an incomplete
// change, such as a move without a destination.
QVariantMap change(const QString& type, const QString& path, const QVariantMap& metadata = {},
                   const QString& additionalPath = {})
{
    QVariantMap entry{{"type", type}, {"path", path}};
    if (!metadata.isEmpty())
        entry.insert("metadata", metadata);
    if (!additionalPath.isNull())
        entry.insert("additional_path", additionalPath);
    return entry;
}

// The time is a double because change lists may carry fractions; the size is a whole number.
QVariantMap fileMeta(qint64 size, double mtime)
{
    return {{"directory", false}, {"symlink", false}, {"mtime", mtime}, {"size", size}};
}

// Dates are built in UTC from whole seconds, so they compare exactly with a node's time.
QVariantMap fileInfo(const QString& type, qint64 size, qint64 mtime)
{
    return {{NSFileType, type}, {NSFileSize, size}, {NSFileModificationDate, QDateTime::fromSecsSinceEpoch(mtime, Qt::UTC)}};
}

// A snapshot holding the items, as if loaded.
DirSnapshot snapshotOf(std::initializer_list<Item> items, const QString& path = "/space")
{
    // The default path "/space" is just a label in most tests: node paths such as "/d/old" are
    // relative to it, and nothing is read from the disk.
    DirSnapshot snapshot;
    snapshot.setRoot(tree(items));
    snapshot.setPath(path);
    return snapshot;
}

// One string per item below the root: path, kind, size, time and second time. "/d/old 2 1 1 0" is
// a file of size 1 with time 1. The kinds that appear are 1 for a folder, 2 for a file and 3 for a
// link.
std::vector<std::string> itemsOf(const DirSnapshot& snapshot)
{
    return describe(snapshot.nodeAtFullpath("/"));
}

// Result and items are checked separately because a refused patch may still have applied the
// changes before the refused one.
struct PatchCase {
    const char* name;
    QVariantList changes;
    bool result;
    std::vector<std::string> items;
};

TEST(DirSnapshotTest, ChangeListPatchCases)
{
    // Changes apply in order and the first one that cannot be applied ends the patch with false.
    // Earlier ones stay: "/x" is there after the unknown "chmod", while "/y" is not. A rename
    // whose source is unknown passes if the destination is already present or lies in the trash,
    // and fails otherwise. Fractions of a second are cut, so 70.9 becomes 70. An update keeps a
    // folder's contents as long as the item remains a folder; turning it into a file drops them.
    const PatchCase cases[] = {
        {"add, then update without size",
         {change("add", "/x", fileMeta(3, 10)), change("update", "/y", {{"mtime", 1}})},
         false,
         {"/d 1 0 0 0", "/d/old 2 1 1 0", "/x 2 3 10 0"}},
        {"unknown type stops the patch",
         {change("add", "/x", fileMeta(3, 10)), change("chmod", "/x"), change("add", "/y", fileMeta(1, 1))},
         false,
         {"/d 1 0 0 0", "/d/old 2 1 1 0", "/x 2 3 10 0"}},
        {"delete", {change("delete", "/d/old")}, true, {"/d 1 0 0 0"}},
        {"rename", {change("rename", "/d/old", {}, "/d/new")}, true, {"/d 1 0 0 0", "/d/new 2 1 1 0"}},
        {"a rename made here already", {change("rename", "/d/gone", {}, "/d/old")}, true, {"/d 1 0 0 0", "/d/old 2 1 1 0"}},
        {"a rename of an unknown item into the trash", {change("move", "/d/gone", {}, "/Trash/gone")}, true,
         {"/d 1 0 0 0", "/d/old 2 1 1 0"}},
        // The other computer renamed the item before this one moved its folder.
        {"a rename of which neither end is known wants a reload",
         {change("rename", "/d/gone", {}, "/d/other"), change("add", "/x", fileMeta(3, 10))},
         false,
         {"/d 1 0 0 0", "/d/old 2 1 1 0"}},
        {"update replaces the item",
         {change("update", "/d/old", fileMeta(7, 70.9))},
         true,
         {"/d 1 0 0 0", "/d/old 2 7 70 0"}},
        {"update of a folder keeps its contents",
         {change("update", "/d", {{"directory", true}, {"mtime", 9}, {"size", 0}})},
         true,
         {"/d 1 0 9 0", "/d/old 2 1 1 0"}},
        {"update turning a folder into a file replaces it",
         {change("update", "/d", fileMeta(4, 9))},
         true,
         {"/d 2 4 9 0"}},
        {"mkdir and add_version",
         {change("mkdir", "/m", fileMeta(0, 5)), change("add_version", "/m/v", fileMeta(2, 6))},
         true,
         {"/d 1 0 0 0", "/d/old 2 1 1 0", "/m 1 0 5 0", "/m/v 2 2 6 0"}},
        {"kinds from metadata",
         {change("add", "/l", {{"symlink", true}, {"mtime", 1}, {"size", 4}}),
          change("add", "/e", {{"directory", true}, {"mtime", 2}, {"size", 0}})},
         true,
         {"/d 1 0 0 0", "/d/old 2 1 1 0", "/l 3 4 1 0", "/e 1 0 2 0"}},
        {"paths are standardised", {change("delete", "//d/./old/")}, true, {"/d 1 0 0 0"}},
        {"parent components are refused",
         {change("delete", "/d/../d/old")},
         false,
         {"/d 1 0 0 0", "/d/old 2 1 1 0"}},
        {"relative paths are refused", {change("add", "x", fileMeta(1, 1))}, false, {"/d 1 0 0 0", "/d/old 2 1 1 0"}},
        {"move without destination is refused",
         {change("move", "/d/old")},
         false,
         {"/d 1 0 0 0", "/d/old 2 1 1 0"}},
    };
    // A fresh snapshot for each case, holding "/d" and "/d/old", so that no case sees what another
    // one changed.
    for (const PatchCase& c : cases) {
        DirSnapshot snapshot = snapshotOf({file("/d/old", 1, 1)});
        EXPECT_EQ(snapshot.updateWithArray(c.changes), c.result) << c.name;
        EXPECT_EQ(itemsOf(snapshot), c.items) << c.name;
    }
}

TEST(DirSnapshotTest, AddingCreatesMissingFoldersAndUpdatesExistingItems)
{
    DirSnapshot snapshot = snapshotOf({});
    // Folders that are created on the way take the current time. Reading the clock before and
    // after gives bounds that hold even if a second passes in between.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    snapshot.addItemAtPath("/a/b/c", fileInfo(NSFileTypeRegular, 5, 100));
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    const DSNode* a = snapshot.nodeAtFullpath("/a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->type, DSNodeTypeDirectory);
    EXPECT_EQ(a->size, 0);
    EXPECT_GE(a->mtime, before);
    EXPECT_LE(a->mtime, after);
    EXPECT_EQ(snapshot.nodeAtFullpath("/a/b")->type, DSNodeTypeDirectory);

    // The second call finds the item in place and takes over just the size and the modification
    // date. The folder kind and the creation date offered here must not reach the node.
    QVariantMap info = fileInfo(NSFileTypeDirectory, 9, 200);
    info.insert(NSFileCreationDate, QDateTime::fromSecsSinceEpoch(50, Qt::UTC));
    snapshot.addItemAtPath("/a/b/c", info);
    const DSNode* c = snapshot.nodeAtFullpath("/a/b/c");
    EXPECT_EQ(c->type, DSNodeTypeFile);  // kind and second time stay
    EXPECT_EQ(c->size, 9);
    EXPECT_EQ(c->mtime, 200);
    EXPECT_EQ(c->atime, 0);

    // A kind that is not known still creates an item, marked as unknown. Size and dates are
    // missing here as well, which must not prevent it.
    snapshot.addItemAtPath("/odd", {{NSFileType, "NSFileTypeSocket"}});
    EXPECT_EQ(snapshot.nodeAtFullpath("/odd")->type, DSNodeTypeUnknown);
}

// A moved item arrives with its whole subtree and goes behind the children already in the new
// folder, so "/b/f" is listed after "/b/keep".
TEST(DirSnapshotTest, MovingItems)
{
    DirSnapshot snapshot = snapshotOf({file("/a/f/x", 1, 1), file("/b/keep", 2, 2)});
    snapshot.moveItemAtPath("/a/f", "/b/f");
    EXPECT_EQ(itemsOf(snapshot), (std::vector<std::string>{"/a 1 0 0 0", "/b 1 0 0 0", "/b/keep 2 2 2 0",
                                                           "/b/f 1 0 0 0", "/b/f/x 2 1 1 0"}));

    // Onto an existing name: the item there is replaced, not kept beside it.
    snapshot.moveItemAtPath("/b/f/x", "/b/keep");
    EXPECT_EQ(itemsOf(snapshot), (std::vector<std::string>{"/a 1 0 0 0", "/b 1 0 0 0", "/b/f 1 0 0 0",
                                                           "/b/keep 2 1 1 0"}));

    // Into its own subtree, or over a folder that holds it: refused.
    snapshot.moveItemAtPath("/b", "/b/f/b");
    snapshot.moveItemAtPath("/b/f", "/b");
    snapshot.moveItemAtPath("/b/f", "/b/f");
    // The four items from before are still there: "/a", "/b", "/b/f" and "/b/keep". Had one of the
    // moves gone through, a folder would have been lost or hung below itself.
    EXPECT_EQ(itemsOf(snapshot).size(), 4u);

    // A missing destination folder is created; missing sources change nothing.
    snapshot.moveItemAtPath("/b/keep", "/new/deep/kept");
    EXPECT_TRUE(snapshot.nodeAtFullpath("/new/deep/kept"));
    EXPECT_EQ(snapshot.nodeAtFullpath("/new")->type, DSNodeTypeDirectory);
    // A missing source must be noticed before anything is done at the destination, or an item "/x"
    // would appear.
    snapshot.moveItemAtPath("/nothing", "/x");
    EXPECT_FALSE(snapshot.nodeAtFullpath("/x"));
}

// A node keeps its name in its own allocation: renames to longer names, then back to shorter
// and longer ones again, keep every name whole and findable, the item's children with it.
TEST(DirSnapshotTest, RenamesKeepNamesWhateverTheirLength)
{
    DirSnapshot snapshot = snapshotOf({file("/d/a", 1, 1), file("/d/x/in", 2, 2)});
    const std::string longName(300, 'n');
    const QString longPath = QString::fromStdString("/d/" + longName);
    // The names have 7, 8, 300, 1, 301 and 1 characters, so the space for the name has to grow and
    // shrink several times.
    const QStringList steps{"/d/abcdefg", "/d/abcdefgh", longPath, "/d/b", longPath + "2", "/d/a"};
    QString from = "/d/a";
    for (const QString& to : steps) {
        snapshot.moveItemAtPath(from, to);
        EXPECT_TRUE(snapshot.nodeAtFullpath(to)) << qPrintable(to);
        // Size 1 identifies the item that began as "/d/a"; the folder beside it has size 0.
        EXPECT_EQ(snapshot.nodeAtFullpath(to)->size, 1) << qPrintable(to);
        from = to;
    }
    // The long name is free again, as the file has gone back to "/d/a". This time a folder takes
    // it, and its child must be found under the new path.
    snapshot.moveItemAtPath("/d/x", longPath);
    EXPECT_EQ(itemsOf(snapshot), (std::vector<std::string>{"/d 1 0 0 0", "/d/a 2 1 1 0", "/d/" + longName + " 1 0 0 0",
                                                           "/d/" + longName + "/in 2 2 2 0"}));
}

TEST(DirSnapshotTest, RemovingItems)
{
    DirSnapshot snapshot = snapshotOf({file("/a/x", 1, 1)});
    // Neither removing the root nor removing an unknown path has an effect, so "/a" and "/a/x"
    // remain. Removing "/a" then takes its contents with it.
    snapshot.removeItemAtPath("/");
    snapshot.removeItemAtPath("/missing");
    EXPECT_EQ(itemsOf(snapshot).size(), 2u);
    snapshot.removeItemAtPath("/a");
    EXPECT_TRUE(itemsOf(snapshot).empty());
}

// A tree grafted from a listing read before changes made here takes them
// again, below the grafted folder only; past what is remembered, the caller
// is told so and keeps its own tree.
TEST(DirSnapshotTest, ChangesMadeHereAreMadeAgainOverAnOlderListing)
{
    DirSnapshot tree = snapshotOf({file("/p/gone", 1, 1), file("/p/moved/x", 1, 1), file("/p/kept", 1, 1),
                                   file("/q/elsewhere", 1, 1)});
    // The mark is taken before the changes; the replay later covers what was noted after it.
    const quint64 mark = tree.madeHereMark();
    // Removing and noting are separate calls, whereas moveItemMadeHere does the move and the note
    // in one. An edit without a note would not be made again by the replay.
    tree.removeItemAtPath("/p/gone");
    tree.noteMadeHere("/p/gone");
    tree.moveItemMadeHere("/p/moved", "/r/moved");
    tree.removeItemAtPath("/q/elsewhere");
    tree.noteMadeHere("/q/elsewhere");
    // The listing's root stands for the contents of "/p", and it still holds "/gone" and "/moved"
    // because it shows the state before the edits.
    const DirSnapshot listing = snapshotOf({file("/gone", 1, 1), file("/moved/x", 1, 1), file("/kept", 1, 1)});
    tree.addPartial(listing, "/p");
    // Puts back an item whose removal was noted. It lies outside "/p", so the replay must leave it
    // alone, which the last check on "/q/elsewhere" shows.
    tree.addItemAtPath("/q/elsewhere", {{NSFileType, NSFileTypeRegular}});
    ASSERT_TRUE(tree.remembersMadeHereSince(mark));
    // The graft brought "/p/gone" and "/p/moved" back. The replay removes the first and moves the
    // second once more, although "/r/moved" exists since the original move.
    tree.replayMadeHereSince(mark, "/p");
    EXPECT_FALSE(tree.nodeAtFullpath("/p/gone"));
    EXPECT_FALSE(tree.nodeAtFullpath("/p/moved"));
    EXPECT_TRUE(tree.nodeAtFullpath("/r/moved/x"));
    EXPECT_TRUE(tree.nodeAtFullpath("/p/kept"));
    EXPECT_TRUE(tree.nodeAtFullpath("/q/elsewhere")) << "outside the grafted folder";

    const quint64 before = tree.madeHereMark();
    // The loop makes 4097 notes, more than are kept, so the older mark can no longer be served. A
    // caller has to ask remembersMadeHereSince before replaying. A mark taken just now has nothing
    // after it and is still covered.
    for (int count = 0; count <= 4096; ++count)
        tree.noteMadeHere(QStringLiteral("/p/%1").arg(count));
    EXPECT_FALSE(tree.remembersMadeHereSince(before));
    EXPECT_TRUE(tree.remembersMadeHereSince(tree.madeHereMark()));
}

TEST(DirSnapshotTest, GraftingAnotherSnapshot)
{
    DirSnapshot target = snapshotOf({file("/p/existing", 1, 1)});
    DirSnapshot part = snapshotOf({file("/existing", 5, 50), file("/sub/y", 2, 20)});
    // Set directly on the node, so that the check on "/p/sub/y" can show that the second time is
    // carried over by the graft.
    DSNodeFindWithFullPath("/sub/y", part.nodeAtFullpath("/"))->atime = 7;

    target.addPartial(part, "/p");
    target.addPartial(part, "/q");

    // The folder grafted onto keeps its own entry. Below it, an existing file takes the size and
    // time from the part, and new items are added beside it. For "/q", which does not exist yet,
    // the folder is created first.
    EXPECT_EQ(itemsOf(target)[0], "/p 1 0 0 0");
    const DSNode* existing = target.nodeAtFullpath("/p/existing");
    EXPECT_EQ(existing->size, 5);
    EXPECT_EQ(existing->mtime, 50);
    EXPECT_EQ(target.nodeAtFullpath("/p/sub/y")->atime, 7);
    EXPECT_EQ(target.nodeAtFullpath("/q")->type, DSNodeTypeDirectory);
    EXPECT_TRUE(target.nodeAtFullpath("/q/sub/y"));

    target.addPartial(target, "/r");  // grafting itself copies what it held before
    EXPECT_TRUE(target.nodeAtFullpath("/r/q/sub/y"));
    EXPECT_FALSE(target.nodeAtFullpath("/r/r"));
}

// A shallow sub-snapshot keeps the direct children but not theirs: "/y" is present as an empty
// folder and "/y/deep" is missing. The top node is renamed to "/", so paths start anew below it,
// and path() holds the path that was asked for. Here it does not count as loaded. An unknown path
// gives a null pointer.
TEST(DirSnapshotTest, SubSnapshots)
{
    DirSnapshot snapshot = snapshotOf({file("/f/x", 1, 1), file("/f/y/deep", 2, 2)});
    std::unique_ptr<DirSnapshot> shallow = snapshot.subDirsnapshotAtPath("/f", true);
    ASSERT_TRUE(shallow);
    EXPECT_EQ(shallow->path(), "/f");
    EXPECT_FALSE(shallow->loaded());
    EXPECT_EQ(shallow->nodeAtFullpath("/")->name(), "/");
    EXPECT_EQ(itemsOf(*shallow), (std::vector<std::string>{"/x 2 1 1 0", "/y 1 0 0 0"}));
    std::unique_ptr<DirSnapshot> deep = snapshot.subDirsnapshotAtPath("/f", false);
    EXPECT_TRUE(deep->nodeAtFullpath("/y/deep"));
    EXPECT_EQ(snapshot.subDirsnapshotAtPath("/missing", false), nullptr);
}

TEST(DirSnapshotTest, QueriesInTheAttributeVocabulary)
{
    DirSnapshot snapshot = snapshotOf({file("/d/.hidden", 1, 1), file("/d/a.txt", 4, 40), file("/d/sub/x", 1, 1),
                                       symlinkItem("/d/l", 3, 3)});
    const QVariantMap root = snapshot.attributesOfItemAtPath("/");
    EXPECT_EQ(root.value(NSFileType).toString(), NSFileTypeDirectory);
    EXPECT_EQ(root.value(NSFileSize).toLongLong(), 0);
    EXPECT_EQ(root.value(NSFileModificationDate).toDateTime().toSecsSinceEpoch(), 0);
    EXPECT_TRUE(snapshot.attributesOfItemAtPath("/none").isEmpty());

    // The first flag asks for recursion and the second for hidden items.
    EXPECT_EQ(snapshot.countFilesAtPath("/d", false, false), 3u);  // a.txt, sub and l
    EXPECT_EQ(snapshot.countFilesAtPath("/d", false, true), 4u);
    // With recursion a folder is not counted itself but through its contents: .hidden, a.txt, the
    // x inside sub, and l make 4. A file as the starting point gives 0.
    EXPECT_EQ(snapshot.countFilesAtPath("/d", true, true), 4u);  // sub counts its own item
    EXPECT_EQ(snapshot.countFilesAtPath("/d/a.txt", true, true), 0u);

    const std::optional<QVariantList> contents = snapshot.contentsOfDirectoryAtPath("/d");
    ASSERT_TRUE(contents);
    ASSERT_EQ(contents->size(), 4);
    // Contents come in the order the items were given: .hidden, a.txt, sub, l. Index 1 is
    // therefore a.txt and index 3 the link.
    const QVariantMap a = contents->at(1).toMap();
    EXPECT_EQ(a.value(DirSnapshotNodePathKey).toString(), "/d/a.txt");
    EXPECT_EQ(a.value(NSFileType).toString(), NSFileTypeRegular);
    EXPECT_EQ(a.value(NSFileSize).toLongLong(), 4);
    EXPECT_EQ(contents->at(3).toMap().value(NSFileType).toString(), NSFileTypeSymbolicLink);
    // An empty optional means "not a folder", or no tree at all, which callers can tell apart from
    // a folder with nothing in it.
    EXPECT_FALSE(snapshot.contentsOfDirectoryAtPath("/d/a.txt"));
    EXPECT_FALSE(DirSnapshot().contentsOfDirectoryAtPath("/"));
}

TEST(DirSnapshotTest, TimeStampComparison)
{
    DirSnapshot older = snapshotOf({file("/same", 1, 1), file("/changed", 1, 1), file("/gone", 1, 1)});
    DirSnapshot newer = snapshotOf({file("/same", 1, 1), file("/changed", 2, 1), file("/new", 1, 1)});
    // The snapshot called on is the newer one and the argument the older. "/changed" has the same
    // time on both sides and differs in size alone.
    const QVariantMap result = newer.compareWithSnapshot(&older);
    EXPECT_EQ(result.value(DirSnapshotAddedPathsKey).toStringList(), QStringList{"/new"});
    EXPECT_EQ(result.value(DirSnapshotModifiedPathsKey).toStringList(), QStringList{"/changed"});
    EXPECT_EQ(result.value(DirSnapshotDeletedPathsKey).toStringList(), QStringList{"/gone"});
    EXPECT_EQ(result.value(DirSnapshotUnchangedPathsKey).toStringList(), QStringList{"/same"});
    // Lists without entries get no key, so comparing a snapshot with itself leaves the unchanged
    // list as the single key.
    EXPECT_TRUE(newer.compareWithSnapshot(&newer).keys() == QStringList{DirSnapshotUnchangedPathsKey});
}

// Each test gets its own temporary folder, deleted together with the fixture. path() gives the
// full path on the disk, whereas nodes are addressed relative to the folder: path("d") and "/d"
// mean the same item.
class DirSnapshotDiskTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a usable folder.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    // Each file holds five bytes; expected sizes in the tests below rest on that.
    void makeFile(const QString& relative) { ASSERT_TRUE(writeFile(path(relative), "12345")); }
    void makeFolder(const QString& relative) { ASSERT_TRUE(QDir().mkpath(path(relative))); }

    QTemporaryDir m_dir;
};

TEST_F(DirSnapshotDiskTest, WalkingCountsItemsAndHonoursTheProgressBlock)
{
    makeFolder("d");
    makeFile("d/a");
    makeFile("d/stop");
    makeFile("d/z");
    makeFile("e");
    QStringList seen;
    // Returning true asks the walk to stop, but that ends just the folder being listed.
    const DirSnapshotProgressBlock block = [&seen](const QString& item) {
        seen.append(item);
        return item.endsWith("/stop");
    };
    DirSnapshot snapshot(m_dir.path(), QVariantMap{{DirSnapshotInitializationProgressBlockKey, QVariant::fromValue(block)}});

    EXPECT_TRUE(snapshot.loaded());
    // Entries are visited by name: d, d/a, d/stop, then e. The item that stopped the listing is
    // counted, d/z is not reached, and the walk resumes in the parent folder with e.
    EXPECT_EQ(snapshot.scanTotalFileNumber(), 4u);  // d, d/a, d/stop, e
    EXPECT_EQ(seen.first(), path("d"));
    EXPECT_TRUE(snapshot.nodeAtFullpath("/d/a"));
    EXPECT_FALSE(snapshot.nodeAtFullpath("/d/z"));
    EXPECT_TRUE(snapshot.nodeAtFullpath("/e"));

    // Without recursion the folder still gets its node, only without children.
    DirSnapshot flat(m_dir.path(), QVariantMap{{DirSnapshotInitializationNoRecursive, true}});
    EXPECT_TRUE(flat.nodeAtFullpath("/d")->children().empty());

    // A folder that does not exist gives a loaded snapshot with an empty tree, so loaded() does
    // not prove that the folder was there.
    DirSnapshot missing(path("missing"));
    EXPECT_TRUE(missing.loaded());
    EXPECT_TRUE(itemsOf(missing).empty());
}

TEST_F(DirSnapshotDiskTest, ReloadingPartOfTheSnapshot)
{
    makeFolder("a/b");
    makeFile("a/b/old");
    makeFile("keep");
    DirSnapshot snapshot(m_dir.path());
    // The disk changes after the first walk, so the snapshot is out of date in two places: inside
    // "a/b" and in the new folder "ab".
    ASSERT_TRUE(QFile::remove(path("a/b/old")));
    makeFile("a/b/new");
    makeFolder("ab");
    makeFile("ab/x");

    // Takes a full path on the disk. "a/b" is read again and loses the old file, while "ab"
    // remains unknown until the whole folder is reloaded further down.
    snapshot.reloadSnapshotPart(path("a/b"));
    EXPECT_FALSE(snapshot.nodeAtFullpath("/a/b/old"));
    EXPECT_TRUE(snapshot.nodeAtFullpath("/a/b/new"));
    EXPECT_TRUE(snapshot.nodeAtFullpath("/keep"));

    // Outside the snapshot's folder (a sibling sharing its text as a prefix, too) nothing happens.
    QTemporaryDir sibling(m_dir.path() + "-sibling-XXXXXX");
    ASSERT_TRUE(QDir().mkpath(sibling.filePath("ab")));
    snapshot.reloadSnapshotPart(sibling.filePath("ab"));
    snapshot.reloadSnapshotPart("/elsewhere");
    EXPECT_FALSE(snapshot.nodeAtFullpath("/ab/x"));

    // The snapshot's own folder is walked again as a whole.
    snapshot.reloadSnapshotPart(m_dir.path());
    EXPECT_TRUE(snapshot.nodeAtFullpath("/ab/x"));
    // Reloading the top folder must replace the tree, not hang the folder below itself under its
    // own name.
    EXPECT_FALSE(snapshot.nodeAtFullpath("/" + QFileInfo(m_dir.path()).fileName()));
}

// The local side is read from the disk and the remote side is built by hand. "/docs/a.txt" has 5
// bytes here and 99 there, so it is modified. "/remote-only" is listed as deleted because no such
// file exists in the folder.
TEST_F(DirSnapshotDiskTest, HashDiffOfLocalFolderAgainstRemoteSnapshot)
{
    makeFolder("docs");
    makeFile("docs/a.txt");
    makeFolder("Library/Caches");
    makeFile("Library/Caches/junk");
    DirSnapshot local(m_dir.path());
    DirSnapshot remote = snapshotOf({file("/remote-only", 1, 1), file("/docs/a.txt", 99, 1)});

    const QVariantMap result = local.compareWithSnapshotUsingHashesIgnoreDeleted(&remote, false, {});
    QStringList added, modified, deleted;
    for (const QVariant& item : result.value(DirSnapshotAddedPathsKey).toList())
        added.append(item.toMap().value(DirSnapshotNodePathKey).toString());
    for (const QVariant& item : result.value(DirSnapshotModifiedPathsKey).toList())
        modified.append(item.toMap().value(DirSnapshotNodePathKey).toString());
    for (const QVariant& item : result.value(DirSnapshotDeletedPathsKey).toList())
        deleted.append(item.toMap().value(DirSnapshotNodePathKey).toString());
    // "/Library" is new, but its Caches folder is excluded along with the file in it, so neither
    // appears.
    EXPECT_EQ(added, QStringList{"/Library"});
    EXPECT_EQ(modified, QStringList{"/docs/a.txt"});
    EXPECT_EQ(deleted, QStringList{"/remote-only"});
    // A null snapshot gives an empty result here, whereas the comparison on bare nodes treats a
    // missing side as empty.
    EXPECT_TRUE(local.compareWithSnapshotUsingHashesIgnoreDeleted(nullptr, false, {}).isEmpty());

    // Sub-folders named by absolute paths under each snapshot's folder.
    const QVariantMap part = local.compareWithSnapshotUsingHashesNodeInOriginal(
        &remote, path("docs"), "/space/docs", true, {});
    EXPECT_EQ(part.value(DirSnapshotModifiedPathsKey).toList().size(), 1);
}

TEST_F(DirSnapshotDiskTest, FilesRoundTripAndReportFailure)
{
    DirSnapshot snapshot = snapshotOf({file("/a", 1, 1), dir("/d", 2)});
    // The last argument selects the format. "remote" writes to the given path itself, while "sync"
    // writes a database with ".db" added to the path.
    EXPECT_TRUE(snapshot.writeToFile(path("text"), "remote"));
    EXPECT_TRUE(snapshot.writeToFile(path("cache"), "sync"));
    EXPECT_TRUE(QFile::exists(path("cache.db")));

    const DirSnapshot fromText = DirSnapshot::initWithContentsOfFileForDirectory(path("text"), "/space", "remote");
    EXPECT_TRUE(fromText.loaded());
    EXPECT_EQ(itemsOf(fromText), itemsOf(snapshot));
    // Written as "sync" and read as "backup": both names lead to the same database format and the
    // same file, and reading takes the path without ".db".
    const DirSnapshot fromDatabase = DirSnapshot::initWithContentsOfFileForDirectory(path("cache"), "/space", "backup");
    EXPECT_EQ(itemsOf(fromDatabase), itemsOf(snapshot));

    // Both formats report false when the target folder does not exist, and so does a snapshot
    // without a tree.
    EXPECT_FALSE(snapshot.writeToFile(path("no/such/folder/text"), "remote"));
    EXPECT_FALSE(snapshot.writeToFile(path("no/such/folder/cache"), "backup"));
    EXPECT_FALSE(DirSnapshot().writeToFile(path("empty"), "remote"));
    // A file that is missing gives a snapshot that is not loaded and has no root, so even "/" has
    // no attributes. That differs from walking a missing folder, which counts as loaded.
    const DirSnapshot missing = DirSnapshot::initWithContentsOfFileUsesSHA1(path("missing"), false);
    EXPECT_FALSE(missing.loaded());
    EXPECT_TRUE(missing.attributesOfItemAtPath("/").isEmpty());
}

TEST_F(DirSnapshotDiskTest, CopiesAreIndependent)
{
    DirSnapshot original = snapshotOf({file("/a", 1, 1)});
    DirSnapshot copy(original);
    // Editing the copy must not reach the original, so the copy needs a tree of its own, not a
    // shared root.
    copy.removeItemAtPath("/a");
    EXPECT_TRUE(original.nodeAtFullpath("/a"));
    EXPECT_EQ(copy.path(), original.path());
}

TEST_F(DirSnapshotDiskTest, DirectorySizeCountsReadableFiles)
{
    makeFolder("d/e");
    makeFile("d/one");
    makeFile("d/e/two");
    makeFile("skip");
    // The link points at "d" beside it. If it were followed, the files in "d" would be added twice
    // and the total would be 20.
    ASSERT_EQ(symlink("d", bytes(path("link")).c_str()), 0);
    quint64 children = 0;
    // Two files of five bytes make 10. The excluded path adds neither to the size nor to the
    // count. The link and the folders are counted as children without adding to the size.
    EXPECT_EQ(REDezuVarad::directorySize(m_dir.path(), &children, {path("skip")}), 10u);
    EXPECT_EQ(children, 5u);  // d, link, d/one, d/e, d/e/two
    // The child count is optional, so null is accepted, and a missing folder has size 0.
    EXPECT_EQ(REDezuVarad::directorySize(path("missing"), nullptr, {}), 0u);
}

} // namespace
