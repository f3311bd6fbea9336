// The file-system tree of the backup selection pickers over a temporary
// folder: marking by whole components, the two roots, and what a listing
// holds.
#include "app/backup/NeoFileSystemItem.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Lays out ten small files in a temporary folder for each test. The names are chosen for their
// edge cases: "al" is a plain string prefix of "alice", "Beta" and "alpha" sort differently with
// and without regard to case, and two folders begin with a dot.
struct TreeFixture {
    TreeFixture()
    {
        for (const char* path : {"al/Documents/a.txt", "alice/b.txt", "al/.hidden/c.txt", "al/.npm/d.txt",
                                 "al/zeta/e.txt", "al/Beta/f.txt", "al/alpha/g.txt", "al/files/h.txt",
                                 "al/files/i.txt", "home/ann/j.txt"})
            write(QString::fromLatin1(path));
        // The built roots are cached for the whole process, so they are dropped both here and in
        // the destructor. Otherwise a test could be handed roots that point into another test's
        // folder.
        NeoFileSystemItem::clearCachedRootItems();
    }
    ~TreeFixture() { NeoFileSystemItem::clearCachedRootItems(); }

    // Returns void because ASSERT_TRUE needs it. A failed assertion leaves only this function, and
    // the test goes on with the file absent.
    void write(const QString& relative) const
    {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Five bytes, which the listing test expects to read back as "5 B".
        file.write("12345");
    }
    QString path(const QString& relative) const { return dir.filePath(relative); }
    // The item gets an absolute path and a null parent, so it stands alone, outside any root.
    NeoFileSystemItem::Pointer item(const QString& relative, const QStringList& inclusions = {},
                                    const QStringList& exclusions = {}) const
    {
        return NeoFileSystemItem::initWithRelativePath(path(relative), nullptr, inclusions, exclusions);
    }
    static QStringList names(const NeoFileSystemItem::List& items)
    {
        QStringList names;
        for (const auto& child : items)
            names << child->displayedName();
        return names;
    }

    // Destroyed after the destructor's body has run, so the cached roots are gone before the
    // folder is deleted.
    QTemporaryDir dir;
};

TEST(NeoFileSystemItemTest, ListedPathsMarkThemselvesAndWhatLiesBelowByWholeComponents)
{
    TreeFixture f;
    const QStringList listed{f.path(QStringLiteral("al"))};
    struct Case {
        const char* path;
        bool marked;
    };
    // With only "al" listed, "al/Documents/a.txt" is marked through its first component below the
    // folder, while "alice" is not, although its path starts with the same characters.
    for (const Case& c : {Case{"al", true}, Case{"al/Documents", true}, Case{"al/Documents/a.txt", true},
                          Case{"alice", false}, Case{"alice/b.txt", false}, Case{"home", false}}) {
        SCOPED_TRACE(c.path);
        const auto item = f.item(QString::fromLatin1(c.path), listed, listed);
        EXPECT_EQ(item->_included(), std::optional(c.marked));
        EXPECT_EQ(item->_excluded(), std::optional(c.marked));
        // Emptying the inclusions must change the included mark at once and leave the excluded
        // mark alone, which shows that the two lists are kept apart and that the first answer does
        // not stick.
        item->setInclusions({});
        EXPECT_EQ(item->_included(), std::optional(false));
        EXPECT_EQ(item->_excluded(), std::optional(c.marked));
    }
}

TEST(NeoFileSystemItemTest, ListingSortsHidesAndLeavesOutWhatTheBuiltInTableExcludes)
{
    TreeFixture f;
    const auto al = f.item(QStringLiteral("al"));
    // The order ignores case: by character code "Beta" would come before "alpha".
    EXPECT_EQ(TreeFixture::names(al->children(false)),
              (QStringList{"alpha", "Beta", "Documents", "files", "zeta"}));
    // Hidden items are kept and answered when asked for; .npm never is.
    EXPECT_EQ(TreeFixture::names(al->children(true)),
              (QStringList{".hidden", "alpha", "Beta", "Documents", "files", "zeta"}));
    // The index counts within the list chosen by the hidden flag. Without hidden items 1 is
    // "Beta"; with them ".hidden" takes place 0 and 1 would be "alpha".
    EXPECT_EQ(al->childAtIndex(1, false)->fullPath(), f.path(QStringLiteral("al/Beta")));
    EXPECT_EQ(al->childAtIndex(1, false)->parent(), al.get());
    // Five children are visible, so index 9 is past the end and gives null.
    EXPECT_EQ(al->childAtIndex(9, false), nullptr);

    // Folders only, unless files are asked for at the first listing.
    const auto files = f.item(QStringLiteral("al/files"));
    EXPECT_TRUE(files->children(false).empty());
    EXPECT_TRUE(files->loadAttributes());
    // A new item is needed here, since the one above has already made its first listing without
    // files.
    const auto withFiles = f.item(QStringLiteral("al/files"));
    EXPECT_EQ(TreeFixture::names(withFiles->children(false, true)), (QStringList{"h.txt", "i.txt"}));
    EXPECT_EQ(withFiles->children(false, true).front()->fileSizeFormatted(), QStringLiteral("5 B"));
    // A folder has no size text, even when its files have been listed.
    EXPECT_TRUE(withFiles->fileSizeFormatted().isEmpty());
}

TEST(NeoFileSystemItemTest, AMissingPathHasNoChildrenAndIsMarkedMissing)
{
    TreeFixture f;
    // Nothing creates this path. The item is still built, and it reports the absence through
    // isMissing(), a failed attribute load and an empty child list.
    const auto gone = f.item(QStringLiteral("al/gone"));
    EXPECT_TRUE(gone->isMissing());
    EXPECT_FALSE(gone->loadAttributes());
    EXPECT_TRUE(gone->children(true).empty());
    EXPECT_FALSE(f.item(QStringLiteral("al"))->isMissing());
}

TEST(NeoFileSystemItemTest, TheRootsAreTheUsersAndTheComputersVolumesBuiltOnce)
{
    TreeFixture f;
    NeoFileSystemItem::RootFolders folders;
    folders.usersFolder = f.path(QStringLiteral("home"));
    folders.computerName = QStringLiteral("computer");
    folders.volumePaths = {f.path(QStringLiteral("al"))};
    // No home folder is given, so there are just two roots: the users folder, then the computer
    // holding the volumes.
    const NeoFileSystemItem::List roots = NeoFileSystemItem::rootItems({}, {}, folders);
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0]->fullPath(), folders.usersFolder);
    EXPECT_EQ(roots[1]->displayedName(), QStringLiteral("computer"));
    EXPECT_TRUE(roots[1]->isVolumesRoot());
    EXPECT_FALSE(roots[1]->icon().isNull());
    EXPECT_EQ(TreeFixture::names(roots[1]->children(false)), QStringList{"al"});

    // The new name must not show until the cache is cleared: while cached roots exist, the folders
    // passed in are not looked at again.
    folders.computerName = QStringLiteral("renamed");
    EXPECT_EQ(NeoFileSystemItem::rootItems({}, {}, folders)[1]->displayedName(), QStringLiteral("computer"));
    NeoFileSystemItem::clearCachedRootItems();
    EXPECT_EQ(NeoFileSystemItem::rootItems({}, {}, folders)[1]->displayedName(), QStringLiteral("renamed"));
}

TEST(NeoFileSystemItemTest, TheUsersHomeComesFirstAndSystemFoldersAreNotOffered)
{
    TreeFixture f;
    // Created so that its absence from the listing below proves that it was filtered out.
    QDir().mkpath(f.path(QStringLiteral("al/lost+found")));
    NeoFileSystemItem::RootFolders folders;
    folders.homeFolder = f.path(QStringLiteral("al"));
    folders.usersFolder = f.path(QStringLiteral("home"));
    // The real root of the machine running the test, together with that machine's own list of
    // skipped paths, so the checks on it name only folders a Unix system is expected to have.
    folders.volumePaths = {QStringLiteral("/")};
    folders.skippedPaths = NeoFileSystemItem::RootFolders::ofThisComputer().skippedPaths;
    NeoFileSystemItem::clearCachedRootItems();
    const NeoFileSystemItem::List roots = NeoFileSystemItem::rootItems({}, {}, folders);
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(roots[0]->fullPath(), folders.homeFolder);
    EXPECT_FALSE(roots[0]->isRoot()) << "the home folder can be ticked";
    EXPECT_FALSE(TreeFixture::names(roots[0]->children(true)).contains(QStringLiteral("lost+found")));
    EXPECT_TRUE(roots[2]->isVolumesRoot());
    // The first child of the computer root is the "/" volume, and its children are the system's
    // top-level folders.
    const QStringList system = TreeFixture::names(roots[2]->childAtIndex(0, true)->children(true));
    for (const char* name : {"dev", "proc", "sys", "lost+found"})
        EXPECT_FALSE(system.contains(QString::fromLatin1(name))) << name;
    // Guards the loop above, which an empty listing would also pass.
    EXPECT_TRUE(system.contains(QStringLiteral("usr")));
    NeoFileSystemItem::clearCachedRootItems();
}

TEST(NeoFileSystemItemTest, ALinkToTheRootListsTheRootWithoutWhatTheRootsShow)
{
    TreeFixture f;
    const QString link = f.path(QStringLiteral("system"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/"), link));
    NeoFileSystemItem::RootFolders folders;
    folders.usersFolder = QStringLiteral("/home");
    folders.volumePaths = {link};
    // These are given as real paths, not as paths below the link, so they match only if the
    // listing works on the link's target.
    folders.skippedPaths = {QStringLiteral("/home"), QStringLiteral("/mnt")};
    NeoFileSystemItem::clearCachedRootItems();
    const NeoFileSystemItem::List roots = NeoFileSystemItem::rootItems({}, {}, folders);
    const NeoFileSystemItem::Pointer system = roots[1]->childAtIndex(0, true);
    // Asserted because the next line dereferences it.
    ASSERT_NE(system, nullptr);
    const QStringList listed = TreeFixture::names(system->children(true));
    EXPECT_TRUE(listed.contains(QStringLiteral("usr")));
    EXPECT_FALSE(listed.contains(QStringLiteral("home")));
    EXPECT_FALSE(listed.contains(QStringLiteral("mnt")));
    // The names were listed with hidden items, so the lookup must ask for them too or the index
    // would point at another child. The child's path is the real "/usr", not one that runs through
    // the link.
    EXPECT_EQ(system->childAtIndex(listed.indexOf(QStringLiteral("usr")), true)->fullPath(), QStringLiteral("/usr"));
}

} // namespace
