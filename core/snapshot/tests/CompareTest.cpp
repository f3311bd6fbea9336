// The time-stamp comparison, node digests and the hash comparison.
#include "SnapshotTestSupport.h"

#include "core/snapshot/DirSnapshot.h"

#include <QCryptographicHash>
#include <QtEndian>

using namespace snapshot_test;

namespace {

// The expected lists follow the order added, deleted, modified, and the comparison is exact, so
// the order of paths inside a list matters too.
struct DiffCase {
    const char* name;
    std::initializer_list<Item> oldItems;
    std::initializer_list<Item> newItems;
    DSPathArray added;
    DSPathArray deleted;
    DSPathArray modified;
};

// A file counts as modified when its time moves either way or its size changes, a folder only when
// its time moves forward. A changed kind puts the path once under modified and the folder's
// contents under added or deleted. A deleted folder is listed together with what it held. A move
// shows as one added and one deleted path; the folders on both sides keep their times and stay
// out.
const DiffCase kDiffCases[] = {
    {"identical", {file("/f", 5, 100)}, {file("/f", 5, 100)}, {}, {}, {}},
    {"added file", {file("/f", 5, 100)}, {file("/f", 5, 100), file("/g", 1, 1)}, {"/g"}, {}, {}},
    {"deleted folder and content", {file("/d/x", 1, 1), file("/f", 5, 100)}, {file("/f", 5, 100)}, {}, {"/d", "/d/x"}, {}},
    {"new folder with two files", {}, {file("/d/a", 1, 1), file("/d/b", 1, 1)}, {"/d", "/d/a", "/d/b"}, {}, {}},
    {"time moved forward", {file("/f", 5, 100)}, {file("/f", 5, 200)}, {}, {}, {"/f"}},
    {"time moved back", {file("/f", 5, 200)}, {file("/f", 5, 100)}, {}, {}, {"/f"}},
    {"size changed, same time", {file("/f", 5, 100)}, {file("/f", 6, 100)}, {}, {}, {"/f"}},
    {"file became folder", {file("/x", 5, 100)}, {file("/x/in", 1, 1)}, {"/x/in"}, {}, {"/x"}},
    {"folder became file", {file("/x/in", 1, 1)}, {file("/x", 5, 100)}, {}, {"/x/in"}, {"/x"}},
    {"file became link", {file("/l", 5, 100)}, {symlinkItem("/l", 5, 100)}, {}, {}, {"/l"}},
    {"moved file", {file("/a/f", 5, 100), dir("/b")}, {dir("/a"), file("/b/f", 5, 100)}, {"/b/f"}, {"/a/f"}, {}},
    {"folder time forward", {dir("/d", 1)}, {dir("/d", 2)}, {}, {}, {"/d"}},
    {"folder time back", {dir("/d", 2)}, {dir("/d", 1)}, {}, {}, {}},
};

TEST(CompareTest, TimeStampComparisonCases)
{
    for (const DiffCase& c : kDiffCases) {
        DSNodePtr oldRoot = tree(c.oldItems);
        DSNodePtr newRoot = tree(c.newItems);
        DSPathArray added, deleted, modified;
        // The newer tree goes first and the older second; swapping them would exchange the added
        // and deleted lists.
        DSNodeCompareSnapshots(newRoot.get(), oldRoot.get(), &added, &deleted, &modified);
        EXPECT_EQ(added, c.added) << c.name;
        EXPECT_EQ(deleted, c.deleted) << c.name;
        EXPECT_EQ(modified, c.modified) << c.name;
    }
}

// Comparing a tree with its own copy leaves the three change lists empty. The link "/l" is equal
// on both sides, yet it appears in none of the four lists. The unchanged folder "/d" comes before
// the file inside it.
TEST(CompareTest, UnchangedListHoldsFoldersAndEqualFilesButNoLinks)
{
    DSNodePtr root = tree({file("/d/f", 1, 1), symlinkItem("/l", 3, 3), file("/g", 2, 2)});
    DSNodePtr copy = DSNodeCopy(root.get());
    DSPathArray added, deleted, modified, unchanged;
    DSNodeCompareSnapshotsWithSHA1(root.get(), copy.get(), &added, &deleted, &modified, &unchanged, 0);
    EXPECT_TRUE(added.empty() && deleted.empty() && modified.empty());
    EXPECT_EQ(unchanged, (DSPathArray{"/d", "/d/f", "/g"}));
}

TEST(CompareTest, OnlyTheRequestedListsAreFilled)
{
    DSNodePtr oldRoot = tree({file("/gone", 1, 1)});
    DSNodePtr newRoot = tree({file("/new", 1, 1)});
    DSPathArray deleted;
    // A null list means the caller does not want that kind of change. "/new" is an addition here
    // and has to be dropped without a list to go to.
    DSNodeCompareSnapshots(newRoot.get(), oldRoot.get(), nullptr, &deleted, nullptr);
    EXPECT_EQ(deleted, DSPathArray{"/gone"});
}

TEST(CompareTest, LargeUnsortedFoldersCompareByName)
{
    // Children appended in reverse order, so lookups cannot bisect the lists as they are.
    DSNodePtr oldRoot = tree({});
    DSNodePtr newRoot = tree({});
    // Names run from "f999" down to "f0" on both sides. The time is 1 everywhere except for "f500"
    // in the newer tree, where it is 2, so a lookup that paired the wrong names would show up as
    // extra additions or deletions.
    for (int i = 999; i >= 0; --i) {
        const std::string name = "f" + std::to_string(i);
        DSNodeCreateWithParent(oldRoot.get(), name, 1, 1, 0, DSNodeTypeFile);
        DSNodeCreateWithParent(newRoot.get(), name, 1, i == 500 ? 2 : 1, 0, DSNodeTypeFile);
    }
    DSPathArray added, deleted, modified;
    DSNodeCompareSnapshots(newRoot.get(), oldRoot.get(), &added, &deleted, &modified);
    EXPECT_TRUE(added.empty());
    EXPECT_TRUE(deleted.empty());
    EXPECT_EQ(modified, DSPathArray{"/f500"});
}

QByteArray sha1(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

// Eight bytes with the lowest first, whatever the host's byte order: 5 becomes 05 followed by
// seven zero bytes.
QByteArray littleEndian(qint64 value)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// The hash is raw bytes and may contain zeros, so the length is given explicitly instead of
// relying on a terminator.
QByteArray digestOf(const DSNode* node)
{
    return QByteArray(reinterpret_cast<const char*>(node->hash()), int(kDSNodeHashLength));
}

// A file's digest covers its time, its size and its bare name, in that order. A folder's digest
// covers the digests of its children in list order, then a number equal to how many there are,
// then its full path. A change deep in the tree therefore alters the digest of each folder above
// it, and the order of children matters.
TEST(CompareTest, DigestsCoverMetadataAndTheWholeSubtree)
{
    DSNodePtr root = tree({file("/d/f", 5, 100), file("/d/\xc3\xa9", 1, 2), file("/d/a", 3, 4)});
    DSNodeComputeHashes(root.get());
    const DSNode* folder = DSNodeFindWithFullPath("/d", root.get());
    const DSNode* f = DSNodeFindWithFullPath("/d/f", root.get());

    EXPECT_EQ(digestOf(f), sha1(littleEndian(100) + littleEndian(5) + "f"));
    // Children are sorted by signed bytes: 0xC3 comes before "a".
    ASSERT_EQ(folder->children().size(), 3u);
    // As a signed byte 0xC3 is -61 while "a" is 97. The items were given as f, é, a, so finding é
    // and then a at the front shows that the list was sorted.
    EXPECT_EQ(folder->children()[0]->name(), "\xc3\xa9");
    EXPECT_EQ(folder->children()[1]->name(), "a");
    QByteArray content;
    for (const DSNode* child : folder->children())
        content += digestOf(child);
    EXPECT_EQ(digestOf(folder), sha1(content + littleEndian(3) + "/d"));
}

// The last argument decides about depth: with 1 the file three levels down is found, with 0 it is
// not. The result is the tree's own node, not a copy, and a null root gives null.
TEST(CompareTest, FindNodeWithHashSearchesDepthFirst)
{
    DSNodePtr root = tree({file("/a/deep/x", 7, 7), dir("/b"), file("/c", 1, 1)});
    DSNodeComputeHashes(root.get());
    const DSNode* x = DSNodeFindWithFullPath("/a/deep/x", root.get());
    EXPECT_EQ(DSNodeFindNodeWithHash(root.get(), x->hash(), 1), x);
    EXPECT_EQ(DSNodeFindNodeWithHash(root.get(), x->hash(), 0), nullptr);
    EXPECT_EQ(DSNodeFindNodeWithHash(nullptr, x->hash(), 1), nullptr);
}

TEST(CompareTest, FileContentDigest)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("data");
    const QByteArray content = QByteArray(300000, 'q') + "tail";
    ASSERT_TRUE(writeFile(path, content));
    // Room for 40 hex digits and the terminator; the returned 40 leaves the terminator out.
    char hex[41];
    EXPECT_EQ(SHA1ForFileAtPath(bytes(path), hex), 40);
    EXPECT_EQ(QByteArray(hex), sha1(content).toHex());

    // When the file cannot be read, the error code is returned and the caller's buffer keeps its
    // previous text.
    char untouched[41] = "unchanged";
    EXPECT_EQ(SHA1ForFileAtPath(bytes(folder.filePath("missing")), untouched), kSHA1FileIOError);
    EXPECT_STREQ(untouched, "unchanged");
}

// A missing key reads as an empty list, so the tests do not distinguish an absent list from an
// empty one.
QStringList pathsUnder(const QVariantMap& result, const QString& key)
{
    QStringList paths;
    for (const QVariant& item : result.value(key).toList())
        paths.append(item.toMap().value(DirSnapshotNodePathKey).toString());
    return paths;
}

// The order differs from DiffCase: modified comes before deleted here, and the older side is
// called remote.
struct HashDiffCase {
    const char* name;
    std::initializer_list<Item> remote;
    std::initializer_list<Item> local;
    QStringList added;
    QStringList modified;
    QStringList deleted;
};

// Deletions are reported by their topmost item: losing "/d" gives "/d" without "/d/f", while
// additions name the folder and its contents. A folder that became a file is one modified path,
// with no deletion for what it held. Excluding "/Library/Cookies" leaves "/Library" itself listed,
// whereas "/Caches" disappears together with its contents.
const HashDiffCase kHashDiffCases[] = {
    {"identical", {file("/d/f", 1, 1)}, {file("/d/f", 1, 1)}, {}, {}, {}},
    {"everything new", {}, {file("/d/f", 1, 1), file("/g", 2, 2)}, {"/d", "/d/f", "/g"}, {}, {}},
    {"modified by time", {file("/f", 1, 1)}, {file("/f", 1, 2)}, {}, {"/f"}, {}},
    {"modified by size", {file("/f", 1, 1)}, {file("/f", 2, 1)}, {}, {"/f"}, {}},
    {"deleted", {file("/d/f", 1, 1), file("/g", 1, 1)}, {file("/g", 1, 1)}, {}, {}, {"/d"}},
    {"moved file", {file("/a/f", 1, 1), dir("/b")}, {dir("/a"), file("/b/f", 1, 1)}, {"/b/f"}, {}, {"/a/f"}},
    {"file became folder", {file("/x", 1, 1)}, {file("/x/in", 1, 1)}, {"/x/in"}, {"/x"}, {}},
    {"folder became file", {file("/x/in", 1, 1)}, {file("/x", 1, 1)}, {}, {"/x"}, {}},
    {"excluded by the table", {}, {file("/Caches/x", 1, 1), file("/Library/Cookies", 1, 1), file("/k", 1, 1)}, {"/Library", "/k"}, {}, {}},
    {"excluded by patterns", {}, {file("/skip.me", 1, 1), file("/p/q", 1, 1), file("/p/r", 1, 1)}, {"/p", "/p/r"}, {}, {}},
};

TEST(CompareTest, HashComparisonCases)
{
    QTemporaryDir disk;  // an empty folder: nothing listed as deleted exists on the disk
    const QString base = disk.path();
    // One pattern is a bare name and the other a full path under the base folder, which is why the
    // base is passed along with the trees.
    const QStringList patterns = {QStringLiteral("skip.me"), base + "/p/q"};
    for (const HashDiffCase& c : kHashDiffCases) {
        DSNodePtr local = tree(c.local);
        DSNodePtr remote = tree(c.remote);
        const QVariantMap result =
            DirSnapshot::compareWithSnapshotUsingHashesWith(local.get(), remote.get(), false, patterns, base);
        EXPECT_EQ(pathsUnder(result, DirSnapshotAddedPathsKey), c.added) << c.name;
        EXPECT_EQ(pathsUnder(result, DirSnapshotModifiedPathsKey), c.modified) << c.name;
        EXPECT_EQ(pathsUnder(result, DirSnapshotDeletedPathsKey), c.deleted) << c.name;
    }
}

// An item that exists only in the remote tree is looked up below the base folder first.
// "/still-here" is found there and left out; "/gone" is not found and is listed, with the kind and
// size taken from its remote node.
TEST(CompareTest, HashComparisonListsDeletionsOnlyWhenGoneFromTheDisk)
{
    QTemporaryDir disk;
    ASSERT_TRUE(writeFile(disk.filePath("still-here"), "x"));
    DSNodePtr local = tree({});
    DSNodePtr remote = tree({file("/still-here", 1, 1), file("/gone", 1, 1)});

    QVariantMap result = DirSnapshot::compareWithSnapshotUsingHashesWith(local.get(), remote.get(), false, {}, disk.path());
    EXPECT_EQ(pathsUnder(result, DirSnapshotDeletedPathsKey), QStringList{"/gone"});
    const QVariantMap gone = result.value(DirSnapshotDeletedPathsKey).toList().first().toMap();
    EXPECT_EQ(gone.value(NSFileType).toString(), NSFileTypeRegular);
    EXPECT_EQ(gone.value(NSFileSize).toLongLong(), 1);

    // With the flag set, deletions are left out. They were the only differences, so the map has no
    // keys at all.
    result = DirSnapshot::compareWithSnapshotUsingHashesWith(local.get(), remote.get(), true, {}, disk.path());
    EXPECT_TRUE(result.isEmpty());
    // A missing side counts as empty.
    result = DirSnapshot::compareWithSnapshotUsingHashesWith(nullptr, remote.get(), true, {}, disk.path());
    EXPECT_TRUE(result.isEmpty());
}

} // namespace
