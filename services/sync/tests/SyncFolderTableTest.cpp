#include "services/sync/SyncFolderTable.h"

#include <gtest/gtest.h>

namespace {

// Nested remote folders, a sibling whose name begins like another's, and two
// remote folders on one local folder.
const QVariantMap kFolders{
    {"/a/b", "/home/u/B"},
    {"/a/b/inner", "/home/u/Inner"},
    {"/a/bc", "/home/u/BC"},
    {"/shared1", "/home/u/Shared"},
    {"/shared2", "/home/u/Shared"},
};

} // namespace

TEST(SyncFolderTable, RemoteToLocalMapsThroughTheDeepestFolderByWholeComponents)
{
    const SyncFolderTable table(kFolders);
    struct Case {
        QString remote;
        std::optional<QString> local;
    };
    const Case cases[] = {
        {"/a/b", "/home/u/B"},
        {"/a/b/x/y.txt", "/home/u/B/x/y.txt"},
        {"/a/b/inner/z", "/home/u/Inner/z"},          // the inner folder wins
        {"/a/bc/d", "/home/u/BC/d"},                  // a sibling, not below /a/b
        {"/a/bcd", std::nullopt},
        {"/a", std::nullopt},
        {"/", std::nullopt},                          // the root is never a sync folder
        {"", std::nullopt},
        {"/a/b/../bc/e", "/home/u/BC/e"},             // cleaned before the walk
        {"/a/b/./f//g", "/home/u/B/f/g"},
        {"/a/b/~", "/home/u/B/~"},                    // never expanded to a home folder
        {"/other/file", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(table.localPathOfRemoteSyncPath(c.remote), c.local) << qPrintable(c.remote);
}

TEST(SyncFolderTable, LocalToRemoteAndTheLocalRoot)
{
    const SyncFolderTable table(kFolders);
    struct Case {
        QString local;
        std::optional<QString> remote;
        std::optional<QString> root;
    };
    const Case cases[] = {
        {"/home/u/B", "/a/b", "/home/u/B"},
        {"/home/u/B/x/y.txt", "/a/b/x/y.txt", "/home/u/B"},
        {"/home/u/Inner/z", "/a/b/inner/z", "/home/u/Inner"},
        {"/home/u/BC/d", "/a/bc/d", "/home/u/BC"},
        {"/home/u/Bx/d", std::nullopt, std::nullopt},
        {"/home/u/B/", "/a/b", "/home/u/B"},
        {"/home/u/Shared/s", "/shared1/s", "/home/u/Shared"},   // first in key order
        {"/home/u", std::nullopt, std::nullopt},
        {"relative/path", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table.remotePathOfLocalSyncPath(c.local), c.remote) << qPrintable(c.local);
        EXPECT_EQ(table.localRootOfLocalPath(c.local), c.root) << qPrintable(c.local);
    }
}

TEST(SyncFolderTable, ARemovedFolderNoLongerMaps)
{
    QVariantMap folders = kFolders;
    folders.remove("/a/b/inner");
    const SyncFolderTable table(folders);
    EXPECT_EQ(table.localPathOfRemoteSyncPath("/a/b/inner/z"), QString("/home/u/B/inner/z"));
    EXPECT_EQ(table.remotePathOfLocalSyncPath("/home/u/Inner/z"), std::nullopt);
}
