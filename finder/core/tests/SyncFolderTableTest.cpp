/*
 * Checks the path helpers and the table that maps remote folders to local ones. The table tests
 * build on what the path tests establish: paths are standardized first and then compared by whole
 * components, so spelling differences vanish while similar names stay apart. Membership and remote
 * lookup use one shared constant table; the tests for odd entries build their own.
 */
#include "finder/core/SyncFolderTable.h"
#include "finder/core/SyncPath.h"

#include <gtest/gtest.h>

namespace {

// Two sync folders, one nested inside the other, and a neighbour whose name
// only starts like one of them.
const SyncFolderTable kTable(SyncFolderTable::RemoteToLocal{{"/Documents", "/home/u/Sync"},
                              {"/Photos/", "/home/u/Sync/pics/"},
                              {"/Work", "/home/u/ab"}});

TEST(SyncPathTest, StandardizesAndComparesWholeComponents)
{
    // The doubled slash collapses, the single dot drops out, b is cancelled by the two dots and
    // the last slash goes, which leaves /a/c.
    EXPECT_EQ(SyncPath::standardized("//a/./b/../c/"), "/a/c");
    EXPECT_EQ(SyncPath::standardized("/.."), "/");
    // An empty path stays empty. Turning it into / would make it name the whole disk.
    EXPECT_EQ(SyncPath::standardized(""), "");
    EXPECT_EQ(SyncPath::parent("/a"), "/");
    EXPECT_EQ(SyncPath::parent("/"), "/");
    EXPECT_TRUE(SyncPath::isInside("/a/b", "/a/b"));
    EXPECT_TRUE(SyncPath::isInside("/a/b/c", "/a/b/"));
    EXPECT_FALSE(SyncPath::isInside("/a/bc", "/a/b"));
    EXPECT_FALSE(SyncPath::isInside("/a", "/a/b"));
    EXPECT_TRUE(SyncPath::isInside("/x", "/"));
}

struct MembershipCase
{
    std::string path;
    bool inSync;
    bool isBase;
};

TEST(SyncFolderTableTest, MembershipOnWholeComponents)
{
    // A base is the sync folder itself, with or without a trailing slash. The nested pics folder
    // is a base although it also lies inside Sync.
    const MembershipCase cases[] = {
        {"/", false, false},
        {"/home/u", false, false},
        {"/home/u/Sync", true, true},
        {"/home/u/Sync/", true, true},
        {"/home/u/Sync/a/b.txt", true, false},
        {"/home/u/Sync/pics", true, true},
        {"/home/u/Sync/pics/x.jpg", true, false},
        {"/home/u/ab", true, true},
        {"/home/u/abc", false, false},
        {"/home/u/a", false, false},
        {"/home/u/Syncing/f", false, false},
    };
    for (const MembershipCase &c : cases) {
        const SyncFolderTable::Membership m = kTable.membership(c.path);
        EXPECT_EQ(m.inSync, c.inSync) << c.path;
        EXPECT_EQ(m.isBase, c.isBase) << c.path;
    }
}

TEST(SyncFolderTableTest, RemotePathOfTakesTheInnermostFolder)
{
    // x.jpg lies under both Sync and pics. The deeper folder wins, so the result is /Photos/x.jpg
    // and not /Documents/pics/x.jpg.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"/home/u/Sync/a/b.txt", "/Documents/a/b.txt"},
        {"/home/u/Sync", "/Documents"},
        {"/home/u/Sync/pics/x.jpg", "/Photos/x.jpg"},
        {"/home/u/Sync//a/./c", "/Documents/a/c"},
        {"/home/u/abc/f", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[local, remote] : cases)
        EXPECT_EQ(kTable.remotePathOf(local), remote) << local;
}

TEST(SyncFolderTableTest, IgnoresEntriesThatWouldCoverEverything)
{
    // Each entry is dropped for its own reason: the disk root as local folder, an empty local
    // folder, and an empty remote path.
    const SyncFolderTable table(SyncFolderTable::RemoteToLocal{{"/All", "/"}, {"/None", ""}, {"", "/home/u/x"}});
    EXPECT_TRUE(table.empty());
    EXPECT_FALSE(table.membership("/home/u/x/f").inSync);
}

TEST(SyncFolderTableTest, LocalFoldersAreDistinct)
{
    // Both remote folders point at one local folder once the trailing slash is gone, so it is
    // listed once.
    const SyncFolderTable table(SyncFolderTable::RemoteToLocal{{"/A", "/home/u/S"}, {"/B", "/home/u/S/"}});
    EXPECT_EQ(table.localFolders(), std::vector<std::string>{"/home/u/S"});
}

} // namespace
