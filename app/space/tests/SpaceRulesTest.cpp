// The pure rules of the file space: the sync-folder table's path mapping,
// confinement of remote paths, package roots, typed names, the decoding of
// operation announcements and the badge table.
#include "app/space/QSNeoItemIcons.h"
#include "app/space/QSNeoItemOperation.h"
#include "app/space/QSNeoSpacePaths.h"
#include "app/space/QSyncFolderTable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using namespace qsneospacepaths;

// The four pairs are chosen to disagree. The remote /A/B lies inside /A, but its local folder /L/B
// lies beside /L/A, so taking the outer entry for /A/B/c would give /L/A/B/c instead of /L/B/c.
// The pair /a/b differs from /A/B only in case, so lookups have to be case sensitive.
void fillNested(QSyncFolderTable& table)
{
    table.replace({{"/Work", "/home/a/Work"}, {"/A", "/L/A"}, {"/A/B", "/L/B"}, {"/a/b", "/x/ab"}});
}

// An empty optional means that no sync folder holds the path. A folder holds a path only by whole
// components, a trailing slash is dropped before the lookup, and a path with ".." or an empty
// component is refused even though it begins with /Work.
TEST(SyncFolderTable, MapsRemoteToLocalInnermostFolderFirst)
{
    QSyncFolderTable table;
    fillNested(table);
    const struct {
        QString remote;
        std::optional<QString> local;
    } cases[] = {
        {"/Work", "/home/a/Work"},
        {"/Work/x/y.txt", "/home/a/Work/x/y.txt"},
        {"/Work/", "/home/a/Work"},             // trailing slash
        {"/A/B/c", "/L/B/c"},                   // nested: innermost wins
        {"/A/c", "/L/A/c"},
        {"/a/bc", std::nullopt},                // "/a/b" does not hold "/a/bc"
        {"/a/b/c", "/x/ab/c"},
        {"/Other/z", std::nullopt},
        {"/", std::nullopt},                    // the root is never synced
        {"/Work/../etc/passwd", std::nullopt},  // a path from outside never leaves its folder
        {"/Work//x", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.localSyncPathOfRemotePath(c.remote), c.local) << qPrintable(c.remote);
}

TEST(SyncFolderTable, MapsLocalToRemoteAndTellsTheSyncFolderItself)
{
    QSyncFolderTable table;
    fillNested(table);
    // The reverse lookup keeps the same rules: /L/B/c goes back to /A/B/c, the path that maps to
    // it in the other direction, and /home/a/Workshop is not inside /home/a/Work.
    EXPECT_EQ(table.remotePathOfLocalSyncPath("/home/a/Work/x/y.txt"), "/Work/x/y.txt");
    EXPECT_EQ(table.remotePathOfLocalSyncPath("/home/a/Work/"), "/Work");
    EXPECT_EQ(table.remotePathOfLocalSyncPath("/L/B/c"), "/A/B/c");
    EXPECT_EQ(table.remotePathOfLocalSyncPath("/home/a/Workshop"), std::nullopt);

    // The second argument receives whether the path is the sync folder itself and not something
    // below it. It is true before the call for /home/a/Work/x, so the call has to write false and
    // cannot just leave it alone.
    bool base = false;
    EXPECT_TRUE(table.isPathInSync("/home/a/Work", &base));
    EXPECT_TRUE(base);
    EXPECT_TRUE(table.isPathInSync("/home/a/Work/x", &base));
    EXPECT_FALSE(base);
    EXPECT_TRUE(table.isPathInSync("/home/a/Work/", &base));
    EXPECT_TRUE(base);
    EXPECT_FALSE(table.isPathInSync("/home/a/Workshop", &base));
    EXPECT_FALSE(table.isPathInSync("/", &base));
}

TEST(SyncFolderTable, FollowsAddedAndRemovedFolders)
{
    QSyncFolderTable table;
    fillNested(table);
    // Removal has to take effect in both directions and in isPathInSync, so each of the three is
    // asked about the same folder.
    table.onSyncPathRemoved("/Work");
    EXPECT_EQ(table.localSyncPathOfRemotePath("/Work/x"), std::nullopt);
    EXPECT_EQ(table.remotePathOfLocalSyncPath("/home/a/Work/x"), std::nullopt);
    EXPECT_FALSE(table.isPathInSync("/home/a/Work"));
    // The remote name returns with another local folder, so an answer of /home/a/Work/x would come
    // from the old entry.
    table.onSyncPathAdded("/Work", "/home/b/Work");
    EXPECT_EQ(table.localSyncPathOfRemotePath("/Work/x"), "/home/b/Work/x");
    // A folder with an empty remote path is not entered. Four entries less the removed one plus
    // the one added again make 4; accepting this one would make 5.
    table.onSyncPathAdded("", "/nowhere");
    EXPECT_EQ(table.allPathsInSync().size(), 4);
}

TEST(SpacePaths, ConfinesRemotePathsToTheirFolder)
{
    QTemporaryDir base;
    QTemporaryDir outside;
    // Docs exists and New does not, yet a path below either is accepted: confinement does not
    // require the target to exist.
    ASSERT_TRUE(QDir(base.path()).mkpath("Docs"));
    // The link has to exist for the case below to mean anything. Without it, /Link/planted would
    // be just another missing path like /New/b.txt, which is accepted.
    ASSERT_TRUE(QFile::link(outside.path(), base.filePath("Link")));
    EXPECT_EQ(confinedPath(base.path(), "/Docs/a.txt"), base.filePath("Docs/a.txt"));
    EXPECT_EQ(confinedPath(base.path(), "/New/b.txt"), base.filePath("New/b.txt"));
    EXPECT_EQ(confinedPath(base.path(), "/../../.config/autostart/x.desktop"), std::nullopt);
    // A "." component is refused, not tidied away, although this path would stay inside the
    // folder. A remote path also has to begin with a slash, as the next case shows.
    EXPECT_EQ(confinedPath(base.path(), "/Docs/./a"), std::nullopt);
    EXPECT_EQ(confinedPath(base.path(), "Docs/a"), std::nullopt);
    EXPECT_EQ(confinedPath(base.path(), "/Link/planted"), std::nullopt);   // no way through a link
    // Without a base folder there is nothing to confine the path to, so the result is empty and
    // not a path from the file system root.
    EXPECT_EQ(confinedPath(QString(), "/Docs"), std::nullopt);
}

TEST(SpacePaths, PackageRootsAndTrashByWholeComponents)
{
    // The path is cut right after the package component, so a file deep inside and the package
    // itself give the same root.
    EXPECT_EQ(packageRootOfPath("/Docs/Report.pages/Data/x.xml"), "/Docs/Report.pages");
    EXPECT_EQ(packageRootOfPath("/Docs/Report.pages"), "/Docs/Report.pages");
    // A dot in a folder name does not make a package, while the folder in the next case counts as
    // one by its name, without any extension.
    EXPECT_EQ(packageRootOfPath("/Music/My.apple/song.m4a"), std::nullopt);
    EXPECT_EQ(packageRootOfPath("/Pics/Photo Booth Library/a.jpg"), "/Pics/Photo Booth Library");
    EXPECT_EQ(packageRootOfPath("/Docs/a.txt"), std::nullopt);
    EXPECT_TRUE(isTrashOrInTrash("/Trash"));
    EXPECT_TRUE(isTrashOrInTrash("/Trash/a.jpg"));
    EXPECT_FALSE(isTrashOrInTrash("/Trashcan/a.jpg"));
    EXPECT_EQ(parentOf("/A/B"), "/A");
    // The parent of a top-level item is the root, not an empty string.
    EXPECT_EQ(parentOf("/A"), "/");
}

TEST(SpacePaths, TypedNamesAreRefusedOnlyWhereTheServerCannotStoreThem)
{
    const QStringList siblings{"a.txt", "b"};
    // An empty result means the name can be used. "a.txt.bak" only begins with a sibling's name,
    // and only a whole match counts as taken.
    for (const QString usable : {"x:y*z", "<pipe|>", "Müller.jpg", "a.txt.bak"})
        EXPECT_FALSE(checkTypedName(usable, siblings)) << qPrintable(usable);
    // The null character is appended as a QChar because a plain C string would end at it.
    for (const QString& unusable : QStringList{"", ".", "..", "a/b", QString("a") + QChar(0)}) {
        const auto refused = checkTypedName(unusable, siblings);
        ASSERT_TRUE(refused) << qPrintable(unusable);
        EXPECT_EQ(refused->message, QString("The name %1 can’t be used.").arg(unusable));
        EXPECT_EQ(refused->informativeText, "Try using a name with fewer characters, or with no special characters.");
    }
    // The third argument is the item's present name. "b" belongs to another sibling and is
    // refused, while "a.txt" is in the list too but is the item itself.
    const auto taken = checkTypedName("b", siblings, "a.txt");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->message, "The name b is already taken. Please choose a different name.");
    EXPECT_FALSE(checkTypedName("a.txt", siblings, "a.txt"));   // an unchanged name is its own
}

TEST(ItemOperation, DecodesAnnouncedOperations)
{
    const auto full = QSNeoItemOperation::fromDictionary({{"path", "/a"}, {"additionalPath", "/b"}, {"type", 2},
                                                          {"direction", 1}, {"successful", true},
                                                          {"options", QVariantMap{{"k", 1}}}});
    EXPECT_EQ(full.path, "/a");
    EXPECT_EQ(full.additionalPath, "/b");
    EXPECT_EQ(full.type, 2);
    EXPECT_EQ(full.direction, 1);
    EXPECT_TRUE(full.successful);
    EXPECT_EQ(full.options.value("k"), 1);
    // Values of the wrong type or out of range fall back to defaults and are not converted: the
    // number 5 does not become the path "5", and neither -1 nor 2 to the power of 40, too large
    // for 32 bits, is kept.
    const auto odd = QSNeoItemOperation::fromDictionary({{"path", 5}, {"type", -1}, {"direction", qint64(1) << 40}});
    EXPECT_EQ(odd.path, QString());
    EXPECT_EQ(odd.type, 0);
    EXPECT_EQ(odd.direction, 0);
    // An announcement that does not mention success counts as unsuccessful.
    EXPECT_FALSE(QSNeoItemOperation::fromDictionary({}).successful);
}

TEST(ItemIcons, BadgeTable)
{
    using Badge = QSNeoItemIcons::Badge;
    using State = QSyncClient::PathState;
    const auto op = [](qint32 type, qint32 direction) {
        QSNeoItemOperation made;
        made.type = type;
        made.direction = direction;
        return made;
    };
    // For a synced item only the path state picks the badge, so the pending upload in the fifth
    // row changes nothing. For an unsynced item the pending operation decides: type 1 gives Upload
    // or Download by its direction, type 3 gives Error, and type 2 gives no badge.
    const struct {
        bool synced;
        State state;
        QSNeoItemOperation pending;
        Badge badge;
        const char* what;
    } cases[] = {
        {true, State::Synced, {}, Badge::Sync, "synced, nothing pending"},
        {true, State::Pending, {}, Badge::Update, "synced, pending"},
        {true, State::Error, {}, Badge::Error, "synced, in error"},
        {true, State::Unknown, {}, Badge::None, "synced, the service did not say"},
        {true, State::Synced, op(1, 1), Badge::Sync, "synced: the path state decides"},
        {false, State::Unknown, op(1, 1), Badge::Upload, "unsynced upload"},
        {false, State::Unknown, op(1, 2), Badge::Download, "unsynced download"},
        {false, State::Unknown, op(3, 1), Badge::Error, "unsynced delete"},
        {false, State::Unknown, op(2, 1), Badge::None, "unsynced rename"},
        {false, State::Synced, {}, Badge::None, "unsynced, nothing pending"},
    };
    for (const auto& c : cases) {
        QSNeoItemIcons::ItemState state;
        state.synced = c.synced;
        state.pathState = c.state;
        state.pending = c.pending;
        EXPECT_EQ(QSNeoItemIcons::badgeFor(state), c.badge) << c.what;
        // Fading depends on synced alone: even an unsynced item without a badge is drawn faded.
        EXPECT_EQ(QSNeoItemIcons::isFaded(state), !c.synced) << c.what;
    }
}

TEST(ItemIcons, ComposesFadedAndBadgedPictures)
{
    // QPixmap needs a running QGuiApplication. The pictures are turned into QImage because a
    // pixmap's pixels cannot be read directly.
    QPixmap base(64, 64);
    base.fill(Qt::black);
    const QImage plain = QSNeoItemIcons::composeBadgedIcon(base, QSNeoItemIcons::Badge::None, false).toImage();
    const QImage faded = QSNeoItemIcons::composeBadgedIcon(base, QSNeoItemIcons::Badge::None, true).toImage();
    EXPECT_EQ(qAlpha(plain.pixel(10, 10)), 255);
    // Fading halves the opacity, 255 to about 128; the tolerance of 2 allows for rounding.
    EXPECT_NEAR(qAlpha(faded.pixel(10, 10)), 128, 2);
    // The badge sits in the corner and leaves the rest of the picture alone.
    const QImage badged = QSNeoItemIcons::composeBadgedIcon(base, QSNeoItemIcons::Badge::Sync, false).toImage();
    EXPECT_EQ(badged.pixel(10, 10), plain.pixel(10, 10));
    // In a picture of 64 by 64, the point (50, 50) falls in the lower right corner under the
    // badge, and (10, 10) lies well clear of it.
    EXPECT_NE(badged.pixel(50, 50), plain.pixel(50, 50));
    for (auto badge : {QSNeoItemIcons::Badge::Sync, QSNeoItemIcons::Badge::Update, QSNeoItemIcons::Badge::Error,
                       QSNeoItemIcons::Badge::Upload, QSNeoItemIcons::Badge::Download})
        EXPECT_FALSE(QSNeoItemIcons::badgeImage(badge, QSize(32, 32)).isNull());
    // The trash has no badge, whatever its state.
    QSNeoItemIcons::ItemState state;
    // Anywhere else this state would earn the Sync badge, so equal pictures show that the path
    // overrules it.
    state.synced = true;
    state.pathState = QSyncClient::PathState::Synced;
    EXPECT_EQ(QSNeoItemIcons::iconForPath("/Trash", state, QSize(32, 32)).toImage(),
              QSNeoItemIcons::plainIcon("/Trash", state, QSize(32, 32)).toImage());
}

} // namespace
