/*
 * Runs gzip and tar round trips on real files, and feeds the readers damaged or escaping archives
 * that they must refuse. Gzip and Tar are two names for one fixture, so both suites share its
 * helpers for writing, reading and locating files. Good archives come from the functions under
 * test and go back through their counterparts; entries that tarArchiveAtPath would not produce are
 * written by writeRawArchive straight through libarchive. The failure tests look beyond the false
 * result, at what became of the source, the output and files outside the destination.
 */
#include "FileFixture.h"

#include "core/util/FileUtilities.h"

#include <QDateTime>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Gzip = FileFixture;
using Tar = FileFixture;

QByteArray sampleText()
{
    // The numbers repeat after 1000 steps, 3890 bytes with their blanks, so 20000 of them give
    // 77800 bytes: nearly five blocks, yet easy to compress.
    QByteArray text;
    for (int i = 0; i < 20000; ++i)
        text += QByteArray::number(i * 7919 % 1000) + ' ';
    return text;  // several 16383-byte blocks in and out
}

TEST_F(Gzip, RoundTripReplacesTheCompressedFile)
{
    const QByteArray text = sampleText();
    const QString source = writeFile("data.txt", text);
    const QString gz = path("x.gz");
    ASSERT_TRUE(gzipItemAtPath(source, gz));
    const QByteArray compressed = readFile(gz);
    ASSERT_GE(compressed.size(), 10);
    EXPECT_EQ(compressed.left(2), QByteArray("\x1f\x8b"));  // gzip wrapper
    EXPECT_LT(compressed.size(), text.size());

    // An output that already exists must be replaced, not kept or appended to. Its name is the
    // archive's without ".gz", so x.gz unpacks to x.
    writeFile("x", "old contents");
    ASSERT_TRUE(gunzipItemAtPath(gz));
    EXPECT_EQ(readFile(path("x")), text);
    EXPECT_FALSE(QFile::exists(gz));
}

TEST_F(Gzip, EmptyFileRoundTrips)
{
    // No data still has to give a complete gzip member, which must unpack to an existing file of
    // zero bytes.
    const QString source = writeFile("empty", QByteArray());
    ASSERT_TRUE(gzipItemAtPath(source, path("empty.gz")));
    ASSERT_TRUE(gunzipItemAtPath(path("empty.gz")));
    EXPECT_EQ(readFile(path("empty")), QByteArray());
}

TEST_F(Gzip, CutOrCorruptInputKeepsTheSourceAndLeavesNoOutput)
{
    const QString source = writeFile("data.txt", sampleText());
    ASSERT_TRUE(gzipItemAtPath(source, path("whole.gz")));
    const QByteArray whole = readFile(path("whole.gz"));

    QByteArray corrupt = whole;
    // Inverting the byte changes it whatever its value was, so the damage does not depend on how
    // the text was compressed.
    corrupt[corrupt.size() / 2] = char(~corrupt[corrupt.size() / 2]);
    const std::pair<const char*, QByteArray> cases[] = {
        {"cut.gz", whole.left(whole.size() / 2)},
        {"corrupt.gz", corrupt},
        {"plain.gz", QByteArray("this is not gzip data")},
    };
    for (const auto& [name, contents] : cases) {
        const QString gz = writeFile(QString::fromLatin1(name), contents);
        const QString output = gz.chopped(3);
        writeFile(QFileInfo(output).fileName(), "previous");
        // Taken once the input and the earlier output are both in place, so a difference
        // afterwards comes from gunzipItemAtPath itself.
        const QStringList before = QDir(m_home.path()).entryList(QDir::Files);
        EXPECT_FALSE(gunzipItemAtPath(gz)) << name;
        EXPECT_EQ(readFile(gz), contents) << name;
        EXPECT_EQ(readFile(output), QByteArray("previous")) << name;
        EXPECT_EQ(QDir(m_home.path()).entryList(QDir::Files), before) << "no partial output is left behind";
    }
}

TEST_F(Gzip, EveryMemberIsReadAndNothingElse)
{
    const QByteArray text = sampleText();
    gzipItemAtPath(writeFile("first", text), path("first.gz"));
    gzipItemAtPath(writeFile("second", "second member"), path("second.gz"));
    gzipItemAtPath(writeFile("empty", QByteArray()), path("empty.gz"));
    const QByteArray first = readFile(path("first.gz"));
    const QByteArray second = readFile(path("second.gz"));
    const QByteArray empty = readFile(path("empty.gz"));

    // The empty member sits in the middle because a reader that takes "no output" for the end
    // would drop the two members behind it.
    writeFile("members.gz", first + empty + second + first);
    ASSERT_TRUE(gunzipItemAtPath(path("members.gz")));
    EXPECT_EQ(readFile(path("members")), text + "second member" + text);

    // What follows a member must be another whole one.
    const std::pair<const char*, QByteArray> damaged[] = {
        {"garbage.gz", first + "not gzip"},
        {"halfmember.gz", first + second.left(second.size() / 2)},
    };
    // The first member is whole and unpacks to the full text, but an error after it must still
    // discard everything. No earlier output exists here, so none may appear.
    for (const auto& [name, contents] : damaged) {
        const QString gz = writeFile(QLatin1String(name), contents);
        EXPECT_FALSE(gunzipItemAtPath(gz)) << name;
        EXPECT_FALSE(QFile::exists(gz.chopped(3))) << name;
        EXPECT_EQ(readFile(gz), contents) << name;
    }
}

TEST_F(Gzip, OutputBeyondTheLimitIsRefused)
{
    const QByteArray text = sampleText();
    gzipItemAtPath(writeFile("data", text), path("data.gz"));
    const QByteArray compressed = readFile(path("data.gz"));
    // The uncompressed source has the very name gunzipItemAtPath would write, so it has to go
    // before its absence can prove anything.
    QFile::remove(path("data"));

    // The limit is inclusive: 77799 bytes refuse the 77800-byte text and 77800 accept it. The
    // refused call must leave the archive intact, since the second call reads it again.
    EXPECT_FALSE(gunzipItemAtPath(path("data.gz"), text.size() - 1));
    EXPECT_FALSE(QFile::exists(path("data")));
    EXPECT_EQ(readFile(path("data.gz")), compressed);

    ASSERT_TRUE(gunzipItemAtPath(path("data.gz"), text.size()));
    EXPECT_EQ(readFile(path("data")), text);
}

TEST_F(Gzip, MissingOrUnnamedInputsFail)
{
    EXPECT_FALSE(gunzipItemAtPath(path("missing.gz")));
    // The output name is made by dropping ".gz"; a file without that ending offers no name to
    // write to and must stay as it is.
    const QString bare = writeFile("noextension", "x");
    EXPECT_FALSE(gunzipItemAtPath(bare));
    EXPECT_EQ(readFile(bare), QByteArray("x"));
    EXPECT_FALSE(gzipItemAtPath(path("missing"), path("out.gz")));
    EXPECT_FALSE(gzipItemAtPath(bare, path("no/such/folder/out.gz")));
}

TEST_F(Tar, RoundTripKeepsFoldersLinksAndTimes)
{
    writeFile("src/top.txt", "top");
    // Larger than the 8192-byte read block of the tar writer, so the data takes three reads: 8192,
    // 8192 and 3616 bytes.
    writeFile("src/a/b/deep.txt", QByteArray(20000, 'd'));
    writeFile("src/.hidden", "h");
    QDir().mkpath(path("src/empty"));
    // The target does not exist, so the round trip works only if the link itself is stored and
    // never followed.
    const QByteArray longTarget = QByteArray("/some/where/far/away/").repeated(3).left(60);
    ASSERT_EQ(longTarget.size(), 60);
    ASSERT_EQ(::symlink(longTarget.constData(), qPrintable(path("src/a/far"))), 0);
    // Relative to src/a, so after extraction the link leads to the extracted deep.txt and not back
    // to the source tree.
    ASSERT_EQ(::symlink("b/deep.txt", qPrintable(path("src/a/near"))), 0);
    const QDateTime noonAndAHalf = QDateTime::fromMSecsSinceEpoch(1700049600500);
    // Set after the contents are written, because writing would move the modification time again.
    ASSERT_TRUE(lutimesItemAtPath(path("src/top.txt"), noonAndAHalf));

    ASSERT_TRUE(tarArchiveAtPath(path("src"), path("out.tar")));
    // Neither dest nor inner exists yet; extraction has to create both levels.
    ASSERT_TRUE(untarArchiveAtPath(path("out.tar"), path("dest/inner")));

    EXPECT_EQ(readFile(path("dest/inner/top.txt")), QByteArray("top"));
    EXPECT_EQ(readFile(path("dest/inner/a/b/deep.txt")), QByteArray(20000, 'd'));
    EXPECT_EQ(readFile(path("dest/inner/.hidden")), QByteArray("h"));
    EXPECT_TRUE(QFileInfo(path("dest/inner/empty")).isDir());
    EXPECT_TRUE(QFileInfo(path("dest/inner/a/b")).isDir());
    // readlink adds no terminator, so the returned length cuts the buffer. With 200 bytes for a
    // 60-byte target, a result that came out too long would show as well.
    QByteArray target(200, '\0');
    const ssize_t targetLength = ::readlink(qPrintable(path("dest/inner/a/far")), target.data(), target.size());
    EXPECT_EQ(target.left(targetLength), longTarget);
    EXPECT_TRUE(QFileInfo(path("dest/inner/a/near")).isSymLink());
    EXPECT_EQ(readFile(path("dest/inner/a/near")), QByteArray(20000, 'd'));
    struct stat info {};
    ASSERT_EQ(::stat(qPrintable(path("dest/inner/top.txt")), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1700049600);  // restricted pax keeps whole seconds
}

TEST_F(Tar, UnreadableItemIsReportedButTheRestIsArchived)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    writeFile("src/ok.txt", "ok");
    const QString locked = writeFile("src/locked.txt", "secret");
    // lstat still succeeds on this file, so its header is already written when opening it fails.
    // The extraction below therefore also checks that the archive stays readable after an item
    // without its data.
    ASSERT_EQ(::chmod(qPrintable(locked), 0), 0);
    EXPECT_FALSE(tarArchiveAtPath(path("src"), path("out.tar")));
    ASSERT_TRUE(untarArchiveAtPath(path("out.tar"), path("dest")));
    EXPECT_EQ(readFile(path("dest/ok.txt")), QByteArray("ok"));
}

TEST_F(Tar, WritingToAMissingFolderFails)
{
    writeFile("src/a", "a");
    EXPECT_FALSE(tarArchiveAtPath(path("src"), path("no/such/folder/out.tar")));
}

// Writes an archive by hand, with names a well-behaved writer never makes.
constexpr int kHardLink = -1;  // a second name for an earlier entry's file

// The last field holds the contents for AE_IFREG and the target for both kinds of link; folders
// and devices pass an empty string.
struct RawEntry {
    const char* name;
    int type;
    const char* contentsOrTarget;
};

// Returns void because the ASSERT macros leave the function with a plain return. A failed
// assertion ends only this helper, and the calling test goes on.
void writeRawArchive(const QString& archivePath, std::initializer_list<RawEntry> entries)
{
    archive* writer = archive_write_new();
    archive_write_set_format_gnutar(writer);
    ASSERT_EQ(archive_write_open_filename(writer, qPrintable(archivePath)), ARCHIVE_OK);
    for (const RawEntry& raw : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, raw.name);
        // kHardLink is no file type libarchive knows, so such an entry is declared a regular file
        // and becomes a hard link through its target.
        archive_entry_set_filetype(entry, raw.type == kHardLink ? AE_IFREG : raw.type);
        archive_entry_set_perm(entry, 0644);
        const size_t length = std::strlen(raw.contentsOrTarget);
        // Links carry a target and no data, so their size stays unset. The other kinds get the
        // length of their string, which is 0 for folders and devices.
        if (raw.type == kHardLink)
            archive_entry_set_hardlink(entry, raw.contentsOrTarget);
        else if (raw.type == AE_IFLNK)
            archive_entry_set_symlink(entry, raw.contentsOrTarget);
        else
            archive_entry_set_size(entry, la_int64_t(length));
        ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK);
        if (raw.type == AE_IFREG)
            archive_write_data(writer, raw.contentsOrTarget, length);
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
}

TEST_F(Tar, ExtractionRefusesEntriesLeadingOutOfTheFolder)
{
    // The lists and names are not copied: a Case keeps raw pointers into secret, absoluteName and
    // linkTarget, so those arrays must outlive the table.
    struct Case {
        const char* name;
        std::initializer_list<RawEntry> entries;
        const char* outside;  // must not exist afterwards
    };
    const QString escapeTarget = path("outside");
    // This also creates the outside folder, so an escaping entry would find a place to land and
    // its absence cannot be put down to a missing parent.
    const QByteArray secret = QFile::encodeName(writeFile("outside/secret.txt", "secret"));
    const QByteArray absoluteName = QFile::encodeName(path("outside/absolute.txt"));
    const QByteArray linkTarget = QFile::encodeName(escapeTarget);
    // From dest-dot-dot, "../outside/evil.txt" would arrive at outside/evil.txt, the path checked
    // afterwards. In "hard link through a link" the target passes as a regular file, since lstat
    // follows the link in its parent folder; only the canonical path shows that it lies outside.
    const Case cases[] = {
        {"dot-dot", {{"ok.txt", AE_IFREG, "ok"}, {"../outside/evil.txt", AE_IFREG, "evil"}}, "outside/evil.txt"},
        {"nested dot-dot", {{"a/../../outside/evil2.txt", AE_IFREG, "evil"}}, "outside/evil2.txt"},
        {"absolute", {{absoluteName.constData(), AE_IFREG, "evil"}}, "outside/absolute.txt"},
        {"device node", {{"null", AE_IFCHR, ""}}, "dest-device node/null"},
        {"through a link",
         {{"escape", AE_IFLNK, linkTarget.constData()}, {"escape/through.txt", AE_IFREG, "evil"}},
         "outside/through.txt"},
        // A second name for a file must name one the archive made inside.
        {"hard link to an absolute path", {{"stolen", kHardLink, secret.constData()}},
         "dest-hard link to an absolute path/stolen"},
        {"hard link above", {{"stolen", kHardLink, "../outside/secret.txt"}}, "dest-hard link above/stolen"},
        {"hard link through a link",
         {{"escape", AE_IFLNK, linkTarget.constData()}, {"stolen", kHardLink, "escape/secret.txt"}},
         "dest-hard link through a link/stolen"},
        {"hard link to nothing", {{"stolen", kHardLink, "absent.txt"}}, "dest-hard link to nothing/stolen"},
        {"hard link to a folder", {{"folder", AE_IFDIR, ""}, {"stolen", kHardLink, "folder"}},
         "dest-hard link to a folder/stolen"},
    };
    for (const Case& c : cases) {
        const QString archivePath = path(QStringLiteral("evil-%1.tar").arg(QString::fromLatin1(c.name)));
        writeRawArchive(archivePath, c.entries);
        // Each case gets its own destination. Several cases spell this folder out in their last
        // field, so a renamed case needs both changed, or the check would look in the wrong place
        // and pass for nothing.
        const QString dest = path(QStringLiteral("dest-%1").arg(QString::fromLatin1(c.name)));
        EXPECT_FALSE(untarArchiveAtPath(archivePath, dest)) << c.name;
        EXPECT_FALSE(QFile::exists(path(QString::fromLatin1(c.outside)))) << c.name;
    }
    // Extraction stops at the refused entry without undoing earlier ones, so ok.txt from the same
    // archive remains.
    EXPECT_EQ(readFile(path("dest-dot-dot/ok.txt")), QByteArray("ok"));
    EXPECT_EQ(readFile(path("outside/secret.txt")), QByteArray("secret"));
}

TEST_F(Tar, HardLinksWithinTheArchiveAreExtracted)
{
    // The first name must come before the second, as a hard link is accepted only when its target
    // has already been extracted.
    writeRawArchive(path("linked.tar"), {{"dir/first.txt", AE_IFREG, "shared"}, {"second.txt", kHardLink, "dir/first.txt"}});
    ASSERT_TRUE(untarArchiveAtPath(path("linked.tar"), path("dest")));
    struct stat first {};
    struct stat second {};
    ASSERT_EQ(::lstat(qPrintable(path("dest/dir/first.txt")), &first), 0);
    ASSERT_EQ(::lstat(qPrintable(path("dest/second.txt")), &second), 0);
    // Equal contents alone would also hold for two separate copies; the shared inode proves there
    // is one file.
    EXPECT_EQ(first.st_ino, second.st_ino);
    EXPECT_EQ(readFile(path("dest/second.txt")), QByteArray("shared"));
}

TEST_F(Tar, ExtractionReportsUnreadableArchives)
{
    EXPECT_FALSE(untarArchiveAtPath(path("missing.tar"), path("dest")));
    // A long run of one letter has no valid tar header, so this file opens but its format is not
    // recognized.
    const QString notTar = writeFile("not.tar", QByteArray(4096, 'z'));
    EXPECT_FALSE(untarArchiveAtPath(notTar, path("dest2")));
    // A regular file cannot have a folder below it, so creating the destination fails. The archive
    // itself is good, which leaves the destination as the only cause.
    const QString blocker = writeFile("blocker", "x");
    writeFile("src/a", "a");
    ASSERT_TRUE(tarArchiveAtPath(path("src"), path("ok.tar")));
    EXPECT_FALSE(untarArchiveAtPath(path("ok.tar"), blocker + "/dest"));
}

} // namespace
