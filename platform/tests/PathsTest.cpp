/*
 * Checks where the application's folders lie and that what it creates there is closed to other
 * users. A TemporaryHome gives each test a home of its own. The tests for temporary files also
 * unset XDG_RUNTIME_DIR, so that the folder below paths::temporary() is used, and two of them
 * first plant something unacceptable in its place. Modes are read back from the file system rather
 * than taken from the calls' results.
 */
#include "platform/paths/Paths.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

using platform::testing::TemporaryHome;
namespace paths = platform::paths;

TEST(Paths, XdgFoldersFollowTheEnvironment)
{
    TemporaryHome home;
    EXPECT_EQ(paths::home(), home.path());
    EXPECT_EQ(paths::applicationSupport(), home.path() + "/.local/share");
    EXPECT_EQ(paths::preferences(), home.path() + "/.config");
    EXPECT_EQ(paths::caches(), home.path() + "/.cache");
    EXPECT_EQ(paths::state(), home.path() + "/.local/state");

    // A relative XDG value is invalid and falls back to the default under HOME.
    qputenv("XDG_DATA_HOME", "relative/path");
    EXPECT_EQ(paths::applicationSupport(), home.path() + "/.local/share");
}

TEST(Paths, PrivateTemporaryFolderIsOurs)
{
    TemporaryHome home;
    qunsetenv("XDG_RUNTIME_DIR");
    const QString folder = paths::privateTemporary();
    ASSERT_FALSE(folder.isEmpty());
    struct stat info {};
    // lstat looks at the entry itself; stat would follow a link and report the target's mode.
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(Paths, RefusesAFolderOpenToOthers)
{
    TemporaryHome home;
    qunsetenv("XDG_RUNTIME_DIR");
    // The name carries the effective user id, for example quarndrive-vask-1000, and must match
    // what privateTemporary() looks for, or the folder prepared here would not be the one tested.
    const QString expected = paths::temporary() + QStringLiteral("/quarndrive-vask-%1").arg(::geteuid());
    ASSERT_TRUE(QDir().mkpath(expected));
    ::chmod(QFile::encodeName(expected).constData(), 0777);
    // The open folder is refused with an empty result rather than tightened and used.
    EXPECT_TRUE(paths::privateTemporary().isEmpty());
}

TEST(Paths, RefusesALinkInPlaceOfTheFolder)
{
    TemporaryHome home;
    qunsetenv("XDG_RUNTIME_DIR");
    const QString expected = paths::temporary() + QStringLiteral("/quarndrive-vask-%1").arg(::geteuid());
    // The target is a private folder of the same user, so the link itself is the one thing left to
    // refuse.
    const QString target = home.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(target));
    ::chmod(QFile::encodeName(target).constData(), 0700);
    ASSERT_TRUE(QFile::link(target, expected));
    EXPECT_TRUE(paths::privateTemporary().isEmpty());
}

TEST(Paths, TemporaryFilesAreNewAndPrivate)
{
    TemporaryHome home;
    qunsetenv("XDG_RUNTIME_DIR");
    QString first, second;
    // The call returns an open descriptor, negative on failure, and hands the path out through the
    // pointer; the caller closes the descriptor.
    const int a = paths::createPrivateTemporaryFile("temp_", ".db", &first);
    const int b = paths::createPrivateTemporaryFile("temp_", ".db", &second);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(first, second);
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith("temp_"));
    EXPECT_TRUE(first.endsWith(".db"));
    struct stat info {};
    ASSERT_EQ(::fstat(a, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ::close(a);
    ::close(b);

    const QString folder = paths::createPrivateTemporaryFolder("download_");
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST(Paths, FoldersMadeForStoresArePrivate)
{
    TemporaryHome home;
    const QString shared = home.path() + QStringLiteral("/shared");
    // The mode mkpath gives depends on the umask, so 0755 is set explicitly afterwards.
    ASSERT_TRUE(QDir().mkpath(shared));
    ::chmod(QFile::encodeName(shared).constData(), 0755);
    // Two levels are missing, and both must come out as 0700, not just the innermost.
    ASSERT_TRUE(paths::ensureFolder(shared + QStringLiteral("/store/inner")));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(shared + QStringLiteral("/store")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(shared + QStringLiteral("/store/inner")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A folder that exists keeps its mode; a file in the way is no folder.
    ASSERT_EQ(::stat(QFile::encodeName(shared).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    QFile blocker(shared + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    EXPECT_FALSE(paths::ensureFolder(blocker.fileName()));
}
