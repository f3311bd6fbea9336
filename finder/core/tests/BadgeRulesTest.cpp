/*
 * Drives StatusCache with hand-made heartbeats and checks both the badges it then reports and the
 * list of paths apply() returns. The fixture supplies a fixed set of sync folders and a fake
 * existence check, so no real files are needed. Most cases depend on the order of their
 * heartbeats, because each apply() is compared with the state the previous one left. The last test
 * stands apart and fixes the identifier text of each badge.
 */
#include "finder/core/StatusCache.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using Heartbeat = StatusCache::Heartbeat;
using StatusInfo = StatusCache::StatusInfo;

// Everything exists except the paths listed as gone.
struct BadgeFixture : testing::Test
{
    // Declared before the cache, whose existence check captures the fixture and reads this set at
    // each call; a test can therefore fill it after the cache is built.
    std::set<std::string> gone;
    StatusCache cache{BadgeRules([this](const std::string &p) { return !gone.count(p); })};

    Heartbeat beat(std::optional<StatusInfo> info = std::nullopt)
    {
        // "/h/S/p" is nested in "/h/S" to test folders within folders, and "/h/ab" gives "/h/abc"
        // a name to be confused with.
        return {SyncFolderTable::RemoteToLocal{{"/Docs", "/h/S"}, {"/Pics", "/h/S/p"}, {"/W", "/h/ab"}}, info};
    }
    static StatusInfo transfer(std::vector<std::string> paths) { return {"syncStatusTransfer", std::move(paths)}; }
};

TEST_F(BadgeFixture, NoBadgesBeforeTheFirstHeartbeat)
{
    EXPECT_EQ(cache.badgeFor("/h/S"), Badge::None);
    EXPECT_EQ(cache.badgeFor("/h/S/f"), Badge::None);
}

TEST_F(BadgeFixture, RootInsideUploadAndOutside)
{
    // One missing path is an ordinary item and the other a sync folder, since the two are expected
    // to differ: no value for the item, the root badge for the folder.
    gone = {"/h/S/gone", "/h/ab"};
    cache.apply(beat(transfer({"/h/S/d/e/up.bin"})));
    const std::pair<std::string, std::optional<Badge>> cases[] = {
        {"/h/S", Badge::Root},
        {"/h/S/p", Badge::Root},   // nested sync folder keeps its own root badge
        {"/h/ab", Badge::Root},    // a root shows even when missing on disk
        {"/h/abc", Badge::None},   // not inside "/h/ab"
        {"/h/ab/x", Badge::Sync},
        {"/h/S/d", Badge::Upload},
        {"/h/S/d/e/up.bin", Badge::Upload},
        {"/h/S/d/e2", Badge::Sync},
        {"/h/S/gone", std::nullopt},
        {"/h", Badge::None},
        {"/", Badge::None},
    };
    for (const auto &[path, badge] : cases)
        EXPECT_EQ(cache.badgeFor(path), badge) << path;
}

TEST_F(BadgeFixture, TransferAndCompletionReturnTheAncestorWalks)
{
    // Before the first heartbeat there are no roots, so all three count as new and come back
    // sorted.
    EXPECT_EQ(cache.apply(beat()), (std::vector<std::string>{"/h/S", "/h/S/p", "/h/ab"}));
    // The same folders again and no status: nothing differs, so nothing is returned.
    EXPECT_TRUE(cache.apply(beat()).empty());

    // The walk starts at the item itself and climbs to "/h", leaving out "/".
    const std::vector<std::string> walk = {"/h/S/d/f", "/h/S/d", "/h/S", "/h"};
    EXPECT_EQ(cache.apply(beat(transfer({"/h/S/d/f"}))), walk);
    // The item finished while another started: its folders are walked too.
    std::vector<std::string> changed = cache.apply(beat(transfer({"/h/S/g"})));
    // The finished item's walk comes first. The new item shares "/h/S" and "/h" with it, and those
    // are not repeated, so only "/h/S/g" is added.
    EXPECT_EQ(changed, (std::vector<std::string>{"/h/S/d/f", "/h/S/d", "/h/S", "/h", "/h/S/g"}));
    // Nothing below this folder uploads any more, so it falls back from the upload badge to the
    // sync badge.
    EXPECT_EQ(cache.badgeFor("/h/S/d"), Badge::Sync);
    EXPECT_EQ(cache.badgeFor("/h/S/g"), Badge::Upload);

    EXPECT_EQ(cache.apply(beat(StatusInfo{"syncStatusCompleted", {}})),
              (std::vector<std::string>{"/h/S/g", "/h/S", "/h"}));
    EXPECT_EQ(cache.badgeFor("/h/S/g"), Badge::Sync);
}

TEST_F(BadgeFixture, OtherStatusesLeaveUploadsAlone)
{
    cache.apply(beat(transfer({"/h/S/f"})));
    // "syncStatusUploading" is among these on purpose: only the transfer status replaces the
    // uploading items, so "/h/S/other" must be ignored even here.
    for (const char *status : {"syncStatusUploading", "syncStatusScanning", "syncStatusPause", "syncStatusDownloading"}) {
        EXPECT_TRUE(cache.apply(beat(StatusInfo{status, {"/h/S/other"}})).empty()) << status;
        EXPECT_EQ(cache.badgeFor("/h/S/f"), Badge::Upload) << status;
    }
    cache.apply(beat(std::nullopt));
    EXPECT_EQ(cache.badgeFor("/h/S/f"), Badge::Upload);
}

TEST_F(BadgeFixture, RemovedFolderLosesItsBadges)
{
    cache.apply(beat());
    // "/h/S" is in both tables and is not reported; only the two folders that disappeared are.
    EXPECT_EQ(cache.apply(Heartbeat{SyncFolderTable::RemoteToLocal{{"/Docs", "/h/S"}}, std::nullopt}),
              (std::vector<std::string>{"/h/S/p", "/h/ab"}));
    // This path is no longer a root but still lies inside "/h/S", so it counts as an ordinary
    // synced item, while "/h/ab/x" now has no folder around it.
    EXPECT_EQ(cache.badgeFor("/h/S/p"), Badge::Sync);
    EXPECT_EQ(cache.badgeFor("/h/ab/x"), Badge::None);
    // A heartbeat without a folder list empties the table, which ends both badges and remote
    // paths.
    cache.apply(Heartbeat{});
    EXPECT_EQ(cache.badgeFor("/h/S"), Badge::None);
    EXPECT_FALSE(cache.remotePathOf("/h/S/f"));
}

TEST(BadgeIdentifierTest, NamesOfTheInstalledIcons)
{
    EXPECT_EQ(badgeIdentifier(Badge::Root), "quarn");
    EXPECT_EQ(badgeIdentifier(Badge::Sync), "sync");
    EXPECT_EQ(badgeIdentifier(Badge::Upload), "upload");
    EXPECT_EQ(badgeIdentifier(Badge::Update), "update");
    EXPECT_EQ(badgeIdentifier(Badge::Error), "error");
    EXPECT_EQ(badgeIdentifier(Badge::None), "");
}

} // namespace
