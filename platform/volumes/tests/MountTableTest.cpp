/*
 * Tests the mount table reader on lines given as text, on the live table of the machine, and on
 * lists of volumes built by hand. The line cases form a value-parameterized suite, so one test
 * body runs once for each LineCase. The path tests compare mount ids, which tell apart two mounts
 * on one point. The live test needs a mounted "/", and the mount folder test needs a user name
 * that can be found.
 */
#include "VolumeFixtures.h"

#include "platform/volumes/MountTable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using platform::MountTable;
using platform::Volume;
using platform::testing::mountedAt;

namespace {

// One line in its escaped form, followed by the values expected after unescaping.
struct LineCase {
    const char* line;
    const char* mountPoint;
    const char* type;
    const char* device;
    const char* root;
    bool network;
};

class ParseLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParseLine, ReadsTheFieldsAroundTheOptionalOnes)
{
    const LineCase& c = GetParam();
    const auto volume = MountTable::parseLine(c.line);
    ASSERT_TRUE(volume) << c.line;
    EXPECT_EQ(volume->mountPoint, QString::fromUtf8(c.mountPoint));
    EXPECT_EQ(volume->fileSystemType, QString::fromUtf8(c.type));
    EXPECT_EQ(volume->device, QString::fromUtf8(c.device));
    EXPECT_EQ(volume->root, QString::fromUtf8(c.root));
    EXPECT_EQ(volume->isNetwork, c.network);
}

// In the third case the optional fields take places 6 to 8, so "-" is at 9, the type at 10 and the
// device at 11. In the fourth, \134 is 64 + 24 + 4 = 92, a backslash, and \011 and \012 are tab
// and newline. The last case shows that the "fuse." prefix alone does not make a volume a network
// one.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseLine,
    ::testing::Values(
        LineCase{"36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue",
                 "/mnt/parent", "ext3", "/dev/root", "/mnt1", false},
        LineCase{"22 27 0:21 / /sys rw,relatime - sysfs sysfs rw", "/sys", "sysfs", "sysfs", "/", false},
        LineCase{"40 27 8:17 / /media/ann/My\\040Disk rw shared:1 master:2 propagate_from:3 - vfat /dev/sdb1 rw",
                 "/media/ann/My Disk", "vfat", "/dev/sdb1", "/", false},
        LineCase{"41 27 0:50 /a\\134b /mnt/tab\\011and\\012newline rw - tmpfs none rw",
                 "/mnt/tab\tand\nnewline", "tmpfs", "none", "/a\\b", false},
        LineCase{"42 27 0:51 / /mnt/nfs rw - nfs4 server:/export rw,vers=4.2", "/mnt/nfs", "nfs4",
                 "server:/export", "/", true},
        LineCase{"43 27 0:52 / /mnt/share rw - cifs //host/share\\040name rw", "/mnt/share", "cifs",
                 "//host/share name", "/", true},
        LineCase{"44 27 0:53 / /home/ann/remote rw,nosuid - fuse.sshfs ann@host: rw", "/home/ann/remote",
                 "fuse.sshfs", "ann@host:", "/", true},
        LineCase{"45 27 0:54 / /mnt/host rw - 9p hostshare rw", "/mnt/host", "9p", "hostshare", "/", true},
        LineCase{"46 27 0:55 / /mnt/fuse rw - fuse.encfs encfs rw", "/mnt/fuse", "fuse.encfs", "encfs", "/",
                 false}));

TEST(MountTable, RefusesLinesThatDoNotParse)
{
    // The lines fail at different checks: the first three have fewer than the 10 fields required,
    // while the last two have enough and fail on their numbers.
    for (const char* line : {
             "",
             "36 35 98:0 /mnt1 /mnt/parent rw,noatime ext3 /dev/root rw", // no separator
             "36 35 98:0 /mnt1 /mnt/parent rw - ext3",                      // cut after the type
             "x 35 98:0 / /mnt rw - ext3 /dev/root rw",                     // id not a number
             "36 35 98 / /mnt rw - ext3 /dev/root rw",                      // no minor number
         }) {
        EXPECT_FALSE(MountTable::parseLine(line)) << line;
    }
    // One bad line must not cost the rest: "garbage" is skipped, the blank lines are passed over
    // and the good line is kept.
    const auto volumes = MountTable::parse("garbage\n22 27 0:21 / /sys rw - sysfs sysfs rw\n\n");
    ASSERT_EQ(volumes.size(), 1);
    EXPECT_EQ(volumes.first().mountPoint, "/sys");
}

TEST(MountTable, LiveTableHoldsTheRootFolder)
{
    const QList<Volume> volumes = MountTable::read();
    EXPECT_TRUE(std::any_of(volumes.cbegin(), volumes.cend(),
                            [](const Volume& v) { return v.mountPoint == "/"; }));
    const auto holding = MountTable::volumeForPath(QDir::tempPath());
    ASSERT_TRUE(holding);
    EXPECT_FALSE(holding->identifier().isEmpty());
}

TEST(MountTable, VolumeForPathMatchesWholeComponents)
{
    const QList<Volume> volumes{mountedAt(1, "/"), mountedAt(2, "/mnt/a"), mountedAt(3, "/mnt/ab"),
                                mountedAt(4, "/mnt/ab", "on top")};
    // "/mnt/ab/x" fits ids 3 and 4 with equal length, so the later one wins. "/mnt/abc" shares
    // only letters with "/mnt/ab", not a whole component, and falls back to "/". The last path is
    // tidied to "/mnt/ab" before the search.
    const struct {
        const char* path;
        int mountId;
    } cases[] = {
        {"/mnt/a", 2}, {"/mnt/a/x/y", 2}, {"/mnt/ab/x", 4}, {"/mnt/abc", 1}, {"/mnt", 1}, {"/mnt/a/../ab", 4},
    };
    for (const auto& c : cases) {
        const auto volume = MountTable::volumeForPath(volumes, c.path);
        ASSERT_TRUE(volume) << c.path;
        EXPECT_EQ(volume->mountId, c.mountId) << c.path;
    }
    // With no "/" in the list there is nothing to fall back on, so the result is empty.
    EXPECT_FALSE(MountTable::volumeForPath(QList<Volume>{mountedAt(2, "/mnt/a")}, "/mnt/ab"));
}

TEST(MountTable, VolumeForPathFollowsALinkIntoAnotherVolume)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("mounted")));
    ASSERT_TRUE(QFile::link(dir.filePath("mounted"), dir.filePath("link")));
    // The temporary folder may itself lie behind a link. volumeForPath() compares resolved paths,
    // so the mount point in the list must be resolved too, or only "/" would match.
    const QString mounted = QFileInfo(dir.filePath("mounted")).canonicalFilePath();
    const QList<Volume> volumes{mountedAt(1, "/"), mountedAt(2, mounted)};
    const auto volume = MountTable::volumeForPath(volumes, dir.filePath("link"));
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->mountId, 2);
}

TEST(MountTable, MountFoldersAreThoseOfThisPlatform)
{
    const QStringList folders = MountTable::mountFolders();
    EXPECT_TRUE(folders.contains("/mnt"));
    EXPECT_TRUE(std::any_of(folders.cbegin(), folders.cend(),
                            [](const QString& f) { return f.startsWith("/media/"); }));
    EXPECT_TRUE(MountTable::isInMountFolder("/mnt/disk/file"));
    // A mount folder is not inside itself, and a name that merely begins with "/mnt" is not below
    // it.
    EXPECT_FALSE(MountTable::isInMountFolder("/mnt"));
    EXPECT_FALSE(MountTable::isInMountFolder("/mntx/disk"));
}

} // namespace
