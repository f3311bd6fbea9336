// The directory walk against real folders.
#include "SnapshotTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

using namespace snapshot_test;

namespace {

// Each test gets a temporary folder of its own, which Qt removes with the fixture. The walk is
// given the absolute m_root, while nodes are looked up by paths that start at that root, so m_root
// + "/d/a" is found as "/d/a".
class WalkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works with an
        // empty m_root.
        ASSERT_TRUE(m_dir.isValid());
        m_root = bytes(m_dir.path());
    }

    std::string path(const std::string& relative) const { return m_root + "/" + relative; }
    // Created through the C library, so names that are not UTF-8 stay as they are.
    void makeFile(const std::string& relative, const std::string& content = "12345")
    {
        FILE* out = std::fopen(path(relative).c_str(), "wb");
        // A fatal assertion in a helper leaves only the helper. The calling test goes on, but is
        // reported as failed.
        ASSERT_TRUE(out);
        std::fwrite(content.data(), 1, content.size(), out);
        std::fclose(out);
    }
    // mkdir creates one level, so a parent must be made before its children.
    void makeFolder(const std::string& relative) { ASSERT_EQ(mkdir(path(relative).c_str(), 0755), 0); }

    QTemporaryDir m_dir;
    std::string m_root;
};

std::vector<std::string> childNames(const DSNode* node)
{
    std::vector<std::string> names;
    for (const DSNode* child : node->children())
        names.emplace_back(child->name());
    return names;
}

TEST_F(WalkTest, RecordsFilesFoldersLinksAndHiddenItemsButNoFifos)
{
    makeFolder("d");
    makeFile("d/inner.txt", "abc");
    makeFile(".hidden");
    makeFile("plain.txt", "12345");
    // The target is relative to the link's own folder, so the link leads to the real folder d. A
    // walk that followed it would find inner.txt there.
    ASSERT_EQ(symlink("d", path("link").c_str()), 0);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);

    DSNodePtr root = DSNodeCreateDirectorySnapshot(m_root);

    EXPECT_EQ(childNames(root.get()), (std::vector<std::string>{".hidden", "d", "link", "plain.txt"}));
    const DSNode* plain = DSNodeFindWithFullPath("/plain.txt", root.get());
    ASSERT_TRUE(plain);
    struct stat status;
    // The expected times come from the file itself, so the test depends on no fixed clock; lstat
    // does not change the access time it reports.
    ASSERT_EQ(lstat(path("plain.txt").c_str(), &status), 0);
    EXPECT_EQ(plain->type, DSNodeTypeFile);
    EXPECT_EQ(plain->size, 5);
    EXPECT_EQ(plain->mtime, status.st_mtim.tv_sec);
    EXPECT_EQ(plain->atime, status.st_atim.tv_sec);
    const DSNode* link = DSNodeFindWithFullPath("/link", root.get());
    ASSERT_TRUE(link);
    EXPECT_EQ(link->type, DSNodeTypeSymlink);
    EXPECT_TRUE(link->children().empty());
    EXPECT_EQ(DSNodeFindWithFullPath("/d/inner.txt", root.get())->size, 3);
}

TEST_F(WalkTest, KeepsNamesWithBarsNewlinesAndNonAsciiBytes)
{
    // The last name is not valid UTF-8. It would be damaged by any conversion to text on its way
    // through the walk.
    const std::vector<std::string> names = {"a|b", "line\nbreak", "caf\xc3\xa9", "\xff\xfe raw"};
    for (const std::string& name : names)
        makeFile(name);

    DSNodePtr root = DSNodeCreateDirectorySnapshot(m_root);

    // Byte order: what alphasort gives in the C locale.
    EXPECT_EQ(childNames(root.get()), (std::vector<std::string>{"a|b", "caf\xc3\xa9", "line\nbreak", "\xff\xfe raw"}));
}

TEST_F(WalkTest, MissingOrUnreadableFolderGivesAnEmptyRoot)
{
    EXPECT_TRUE(DSNodeCreateDirectorySnapshot(path("missing"))->children().empty());

    makeFolder("locked");
    makeFile("locked/x");
    // Mode 0 makes the folder impossible to list while its own entry stays visible in the parent.
    // The mode is restored before the first assertion, as a failed one would leave the test and
    // the temporary folder could not be emptied.
    chmod(path("locked").c_str(), 0);
    DSNodePtr root = DSNodeCreateDirectorySnapshot(m_root);
    chmod(path("locked").c_str(), 0755);
    const DSNode* locked = DSNodeFindWithFullPath("/locked", root.get());
    ASSERT_TRUE(locked);
    // Root is not held back by permission bits, so x would be recorded and the last check could
    // not hold. That locked itself was recorded is checked for every user.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    EXPECT_TRUE(locked->children().empty());
}

int refuseEverything(DSWalkCallbackContext*)
{
    return 1;
}

// The path in the context is the full one on disk, so only its end is compared. A non-zero result
// refuses the item.
int refuseMarked(DSWalkCallbackContext* context)
{
    return context->path.ends_with("/d/m") ? 1 : 0;
}

TEST_F(WalkTest, CallbackEndsTheListingOfTheCurrentFolderOnly)
{
    makeFolder("d");
    makeFile("d/a");
    makeFile("d/m");
    makeFile("d/z");
    makeFile("e");
    DSWalkCallbackContext context;

    DSNodePtr none = DSNodeCreateDirectorySnapshotWithSHA1ExcludingUsingCallback(m_root, nullptr, 0, refuseEverything,
                                                                                   &context);
    EXPECT_TRUE(none->children().empty());

    // In d the walk meets a, m and z in that order: a is recorded, m ends the listing, and z is
    // lost although the callback would accept it. The parent's listing goes on to e.
    DSNodePtr root = DSNodeCreateDirectorySnapshotWithSHA1ExcludingUsingCallback(m_root, nullptr, 0, refuseMarked,
                                                                                   &context);
    EXPECT_EQ(describe(root.get()).size(), 3u);  // d, d/a and e
    EXPECT_TRUE(DSNodeFindWithFullPath("/d/a", root.get()));
    EXPECT_FALSE(DSNodeFindWithFullPath("/d/z", root.get()));
    EXPECT_TRUE(DSNodeFindWithFullPath("/e", root.get()));
}

TEST_F(WalkTest, NotRecursiveRecordsTheFolderContentOnly)
{
    makeFolder("d");
    makeFile("d/inner");
    DSWalkOptions options;
    options.recursive = 0;

    DSNodePtr root = DSNodeCreateDirectorySnapshotWithOptions(m_root, &options);

    // The one line is d itself; descending would add d/inner as a second.
    EXPECT_EQ(describe(root.get()).size(), 1u);
}

TEST_F(WalkTest, PathsLongerThanAFixedBufferAreWalked)
{
    // 12 levels of 100-byte names: deeper than 1024 bytes.
    std::string relative;
    const std::string name(100, 'n');
    for (int level = 0; level < 12; ++level) {
        // Each round adds a name and, after the first, a slash: 12 * 100 + 11 = 1211 bytes, before
        // the root and "/leaf" are counted.
        relative += (relative.empty() ? "" : "/") + name;
        makeFolder(relative);
    }
    makeFile(relative + "/leaf");
    std::string lastPath;
    DSWalkCallbackContext context;
    // The lambda captures nothing, so it can be passed as a plain function pointer. Its result
    // goes through the context's snapshot pointer instead, and lastPath must therefore outlive the
    // walk.
    auto remember = [](DSWalkCallbackContext* c) {
        *static_cast<std::string*>(c->snapshot) = c->path;
        return 0;
    };
    context.snapshot = &lastPath;

    DSNodePtr root = DSNodeCreateDirectorySnapshotWithSHA1ExcludingUsingCallback(m_root, nullptr, 0, remember, &context);

    EXPECT_TRUE(DSNodeFindWithFullPath("/" + relative + "/leaf", root.get()));
    // Every folder here holds a single item, so the leaf is the last one reported, and its path
    // must arrive uncut.
    EXPECT_EQ(lastPath, path(relative + "/leaf"));
    EXPECT_GT(lastPath.size(), 1024u);
}

} // namespace
