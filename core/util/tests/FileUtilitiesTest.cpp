/*
 * Runs the file helpers against real files in a temporary home: folder sizes and listings,
 * timestamps, digests, the host identifier and temporary files. Trees are laid out through the
 * fixture, and results are checked with plain system calls or Qt queries instead of other helpers
 * of the same library. Failure cases sit beside the successes, since these helpers report failure
 * through zero, empty, false or null values.
 */
#include "FileFixture.h"

#include "core/util/FileUtilities.h"
#include "platform/paths/Paths.h"

#include <QDir>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using FileUtilities = FileFixture;

TEST_F(FileUtilities, FolderSizeSumsFilesBelowIt)
{
    writeFile("tree/a", QByteArray(10, 'a'));
    writeFile("tree/.hidden", QByteArray(20, 'b'));
    writeFile("tree/sub/c", QByteArray(5, 'c'));
    QDir().mkpath(path("tree/empty"));
    writeFile("outside", QByteArray(1000, 'x'));
    ASSERT_EQ(::symlink(qPrintable(path("outside")), qPrintable(path("tree/link"))), 0);

    // 10 + 20 + 5 = 35: the hidden file counts, while the empty folder and the link add nothing,
    // not even the length of the link itself.
    EXPECT_EQ(sizeOfItemAtPath(path("tree")), 35u);  // the link is not followed
    // A plain file gives 0 just as a missing path does, so a caller cannot take 0 to mean that
    // nothing is there.
    EXPECT_EQ(sizeOfItemAtPath(path("tree/a")), 0u);
    EXPECT_EQ(sizeOfItemAtPath(path("missing")), 0u);
    EXPECT_EQ(sizeOfItemAtPath(QString()), 0u);
}

TEST_F(FileUtilities, ListingsOfAFolder)
{
    writeFile("dir/a.log", "1");
    writeFile("dir/.b.log", "2");
    writeFile("dir/c.txt", "3");
    writeFile("dir/sub/d.log", "4");
    QDir().mkpath(path("dir/.hiddensub"));

    // The hidden subfolder is left out here, although the file listing below does include a hidden
    // file.
    EXPECT_EQ(directoriesAtPath(path("dir")), QStringList {path("dir/sub")});
    EXPECT_EQ(filesExistAtPath(path("dir"), QStringLiteral("\\.log$")),
              (QStringList {path("dir/.b.log"), path("dir/a.log")}));
    // Despite its name the function also returns folders whose name matches. It looks at direct
    // entries, which is why sub/d.log is absent from the result above, and a pattern that does not
    // compile gives an empty list.
    EXPECT_EQ(filesExistAtPath(path("dir"), QStringLiteral("^su")), QStringList {path("dir/sub")});
    EXPECT_TRUE(filesExistAtPath(path("dir"), QStringLiteral("[")).isEmpty());
}

TEST_F(FileUtilities, LutimesSetsTheLinkItself)
{
    const QString target = writeFile("target", "x");
    const QString link = path("link");
    ASSERT_EQ(::symlink(qPrintable(target), qPrintable(link)), 0);
    struct stat before {};
    ASSERT_EQ(::stat(qPrintable(target), &before), 0);

    // The 250 milliseconds must survive: 1700000000250 ms is 1700000000 s plus 250000000 ns. lstat
    // reads the link's own time, while stat follows the link and shows that the target kept its
    // time.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1700000000250);
    ASSERT_TRUE(lutimesItemAtPath(link, date));
    struct stat info {};
    ASSERT_EQ(::lstat(qPrintable(link), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1700000000);
    EXPECT_EQ(info.st_mtim.tv_nsec, 250000000);  // 250000 microseconds
    struct stat after {};
    ASSERT_EQ(::stat(qPrintable(target), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);

    // Times before 1970 must round down, because the nanosecond part cannot be negative. -1500 ms
    // becomes -2 s plus 500000000 ns; cutting towards zero would give -1 s and a negative rest.
    ASSERT_TRUE(lutimesItemAtPath(target, QDateTime::fromMSecsSinceEpoch(-1500)));
    ASSERT_EQ(::stat(qPrintable(target), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, -2);
    EXPECT_EQ(after.st_mtim.tv_nsec, 500000000);

    EXPECT_FALSE(lutimesItemAtPath(target, QDateTime()));
    EXPECT_FALSE(lutimesItemAtPath(path("missing"), date));
}

TEST_F(FileUtilities, FileDigestsMatchKnownVectors)
{
    struct Case {
        QByteArray contents;
        const char* md5;
        const char* sha1;
    };
    const Case cases[] = {
        {QByteArray(), "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {QByteArray(1024 * 1024, '\0'), "b6d81b360a5672d80c27430f39153e2c",
         "3b71f43ff30f4b15b5cd85dd9e95ebc7e84eb5a3"},
    };
    for (const Case& c : cases) {
        // The same name is reused, which works because the fixture truncates the file before
        // writing.
        const QString file = writeFile("digest", c.contents);
        EXPECT_EQ(md5EncodeFileAtPath(file), QLatin1String(c.md5));
        EXPECT_EQ(sha1EncodeFileAtPath(file), QLatin1String(c.sha1));
    }
    EXPECT_TRUE(md5EncodeFileAtPath(path("missing")).isEmpty());
    EXPECT_TRUE(sha1EncodeFileAtPath(path("missing")).isEmpty());
    EXPECT_TRUE(sha1EncodeFileAtPath(m_home.path()).isEmpty());  // a folder cannot be read as a file
}

TEST_F(FileUtilities, HostIdentifierIsStableAndWellFormed)
{
    if (!QFile::exists("/etc/machine-id") && !QFile::exists("/var/lib/dbus/machine-id"))
        GTEST_SKIP() << "this machine has no machine id";
    const QString uuid = stringWithCurrentHostUUID();
    // The fixed 4 and the [89AB] digit are the version and variant marks of a random UUID, so the
    // value has that form even though it must be the same on each call.
    const QRegularExpression form(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    EXPECT_TRUE(form.match(uuid).hasMatch()) << qPrintable(uuid);
    EXPECT_EQ(stringWithCurrentHostUUID(), uuid);

    // The machine id itself is not handed out.
    QFile machineId(QFile::exists("/etc/machine-id") ? "/etc/machine-id" : "/var/lib/dbus/machine-id");
    ASSERT_TRUE(machineId.open(QIODevice::ReadOnly));
    // Upper case here and the removed dashes below bring both values to the same form. Without
    // that they would differ by formatting alone and the check would prove nothing.
    const QString raw = QString::fromLatin1(machineId.readLine().trimmed()).toUpper();
    EXPECT_NE(QString(uuid).remove(QLatin1Char('-')), raw);
}

TEST_F(FileUtilities, TempFileHandleIsCreatedPrivatelyAndExclusively)
{
    QString computed;
    const auto file = fileHandleWithTempPath(QStringLiteral("/tmp/download_XXXXXX.gz"), &computed);
    ASSERT_NE(file, nullptr);
    const QFileInfo info(computed);
    // The template names /tmp, but the file must be created in the private temporary folder, and
    // the caller learns the real place through the second argument.
    EXPECT_EQ(info.path(), platform::paths::privateTemporary());
    EXPECT_TRUE(info.fileName().startsWith(QLatin1String("download_")));
    EXPECT_TRUE(info.fileName().endsWith(QLatin1String(".gz")));
    // The run of X is replaced character for character, so the length stays the same and the ".gz"
    // after it is kept.
    EXPECT_EQ(info.fileName().size(), int(QStringLiteral("download_XXXXXX.gz").size()));
    EXPECT_TRUE(info.exists());
    EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
    EXPECT_EQ(file->write("data"), 4);

    QString second;
    const auto other = fileHandleWithTempPath(QStringLiteral("/tmp/download_XXXXXX.gz"), &second);
    ASSERT_NE(other, nullptr);
    // The first file still exists, so the same template has to lead to another name.
    EXPECT_NE(second, computed);

    // A template in a folder of the caller's stays there.
    QString own;
    ASSERT_NE(fileHandleWithTempPath(path("partXXXXXX"), &own), nullptr);
    EXPECT_EQ(QFileInfo(own).path(), m_home.path());

    // An X in the folder's name is not part of the template's run.
    ASSERT_TRUE(QDir().mkpath(path("XXXX-folder")));
    QString inFolderWithX;
    ASSERT_NE(fileHandleWithTempPath(path("XXXX-folder/partXXXXXX.tmp"), &inFolderWithX), nullptr);
    EXPECT_EQ(QFileInfo(inFolderWithX).path(), path("XXXX-folder"));
    EXPECT_TRUE(QFileInfo(inFolderWithX).fileName().startsWith(QLatin1String("part")));

    // Both failures give null: a template without a run of X, and a folder that does not exist and
    // is not created. Passing null for the computed path is allowed.
    EXPECT_EQ(fileHandleWithTempPath(path("no-run"), nullptr), nullptr);
    EXPECT_EQ(fileHandleWithTempPath(path("missing-folder/xXXXXXX"), nullptr), nullptr);
}

} // namespace
