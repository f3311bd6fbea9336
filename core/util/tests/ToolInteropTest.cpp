// Archives and compressed files exchanged with GNU tar and gzip, the tools
// whose files users and servers hand us, in both directions.
#include "FileFixture.h"

#include "core/util/FileUtilities.h"

#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class ToolInterop : public FileFixture {
protected:
    void SetUp() override
    {
        for (const char* tool : {"tar", "gzip"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        }
    }

    // Runs the tool in the temporary home; its standard output, or a failure.
    QByteArray run(const QString& tool, const QStringList& arguments) const
    {
        QProcess process;
        process.setWorkingDirectory(m_home.path());
        process.start(tool, arguments);
        EXPECT_TRUE(process.waitForFinished(-1));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    }

    QByteArray tar(const QStringList& arguments) const { return run(QStringLiteral("tar"), arguments); }

    // A small tree holding every kind of entry an upload carries, a file
    // with a second name among them (GNU tar stores it as a hard link).
    void layOutTree(const QString& root) const
    {
        writeFile(root + "/top.txt", "top");
        writeFile(root + "/a/b/deep.txt", QByteArray(20000, 'd'));
        QDir().mkpath(path(root + "/empty"));
        ASSERT_EQ(::link(qPrintable(path(root + "/a/b/deep.txt")), qPrintable(path(root + "/a/second-name"))), 0);
        ASSERT_EQ(::symlink("b/deep.txt", qPrintable(path(root + "/a/near"))), 0);
    }

    void expectTree(const QString& root) const
    {
        EXPECT_EQ(readFile(path(root + "/top.txt")), QByteArray("top"));
        EXPECT_EQ(readFile(path(root + "/a/b/deep.txt")), QByteArray(20000, 'd'));
        EXPECT_EQ(readFile(path(root + "/a/second-name")), QByteArray(20000, 'd'));
        EXPECT_TRUE(QFileInfo(path(root + "/empty")).isDir());
        EXPECT_EQ(QFileInfo(path(root + "/a/near")).symLinkTarget(), path(root + "/a/b/deep.txt"));
    }
};

ino_t inode(const QString& full)
{
    struct stat info {};
    return ::lstat(qPrintable(full), &info) == 0 ? info.st_ino : 0;
}

TEST_F(ToolInterop, ExtractsWhatGnuTarWrote)
{
    layOutTree("src");
    for (const char* format : {"gnu", "posix", "ustar"}) {
        const QString archive = QStringLiteral("gnu-%1.tar").arg(QLatin1String(format));
        tar({QStringLiteral("--format=%1").arg(QLatin1String(format)), "-cf", archive, "src"});
        const QString dest = QStringLiteral("dest-%1").arg(QLatin1String(format));
        ASSERT_TRUE(untarArchiveAtPath(path(archive), path(dest))) << format;
        expectTree(dest + "/src");
        // One file with two names, as it was.
        EXPECT_NE(inode(path(dest + "/src/a/second-name")), ino_t(0)) << format;
        EXPECT_EQ(inode(path(dest + "/src/a/second-name")), inode(path(dest + "/src/a/b/deep.txt"))) << format;
    }
}

TEST_F(ToolInterop, GnuTarReadsWhatWeWrite)
{
    layOutTree("src");
    // The folder given as GNU tar users would: relative to the current folder.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_home.path()));
    const bool written = tarArchiveAtPath(QStringLiteral("src"), QStringLiteral("ours.tar"));
    QDir::setCurrent(previous);
    ASSERT_TRUE(written);

    QStringList names = QString::fromUtf8(tar({"-tf", "ours.tar"})).split('\n', Qt::SkipEmptyParts);
    names.sort();
    const QStringList expected{"a", "a/b", "a/b/deep.txt", "a/near", "a/second-name", "empty", "top.txt"};
    QStringList withoutSlashes;
    for (const QString& name : names)
        withoutSlashes << (name.endsWith('/') ? name.chopped(1) : name);
    EXPECT_EQ(withoutSlashes.join(' ').toStdString(), expected.join(' ').toStdString());

    // The second name is a link to the first, not a second copy of the data.
    const QString listing = QString::fromUtf8(tar({"-tvf", "ours.tar"}));
    // (Whichever name the walk met first holds the data.)
    EXPECT_TRUE(listing.contains(QStringLiteral("a/second-name link to a/b/deep.txt"))
                || listing.contains(QStringLiteral("a/b/deep.txt link to a/second-name")))
        << listing.toStdString();
    EXPECT_LT(QFileInfo(path("ours.tar")).size(), 2 * 20000) << "the file's data is stored once";

    QDir().mkpath(path("dest"));
    tar({"-xf", "ours.tar", "-C", "dest"});
    expectTree("dest");
    EXPECT_EQ(inode(path("dest/a/second-name")), inode(path("dest/a/b/deep.txt"))) << "one file with two names";

    // Our own extraction gives back the one file too.
    ASSERT_TRUE(untarArchiveAtPath(path("ours.tar"), path("ours-dest")));
    expectTree("ours-dest");
    EXPECT_EQ(inode(path("ours-dest/a/second-name")), inode(path("ours-dest/a/b/deep.txt")));
}

TEST_F(ToolInterop, ReadsEveryMemberOfAConcatenatedGzipFile)
{
    // `cat a.gz b.gz > both.gz`: gzip -dc gives both contents, one after the other.
    QByteArray both;
    for (const char* name : {"a", "b"}) {
        QByteArray contents;
        for (int line = 0; line < 5000; ++line)
            contents += QByteArray(name) + QByteArray::number(line) + '\n';
        writeFile(QLatin1String(name), contents);
        both += run(QStringLiteral("gzip"), {"-c", QLatin1String(name)});
    }
    writeFile("both.gz", both);
    const QByteArray expected = run(QStringLiteral("gzip"), {"-dc", "both.gz"});
    ASSERT_GT(expected.size(), 0);
    ASSERT_TRUE(gunzipItemAtPath(path("both.gz")));
    EXPECT_EQ(readFile(path("both")), expected);
}

} // namespace
