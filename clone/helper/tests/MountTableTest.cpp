/*
 * Checks how mount table text is parsed into entries and how a lookup chooses between entries that
 * share a device or a mount point. Three tests use one sample, in which 7:0 is mounted twice and
 * one mount point is used twice; the last test covers a file that cannot be read.
 */
#include "clone/helper/MountTable.h"

#include <gtest/gtest.h>

using qvclone::helper::MountTable;

namespace {

// Lines as the kernel writes them: optional fields of any number before "-",
// paths with escaped blanks, a bind mount of a folder inside a volume.
constexpr const char* kMountInfo =
    "22 1 253:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
    "40 22 7:0 /inner /srv/bound rw shared:9 master:2 - ext4 /dev/loop0 rw\n"
    "41 22 7:0 / /mnt/My\\040Disk rw - ext4 /dev/loop0 rw\n"
    "garbage line\n"
    "42 22 0:5 / /mnt/My\\040Disk rw - tmpfs tmpfs rw\n"
    "43 22 7:1 / /mnt/back\\134slash rw - xfs /dev/loop1 rw";

} // namespace

TEST(MountTable, ReadsFieldsAfterOptionalOnesAndUndoesEscapes)
{
    const auto table = MountTable::parse(kMountInfo);
    // Six lines give five entries: the garbage line is skipped, and the last line counts although
    // no newline ends it.
    ASSERT_EQ(table.entries().size(), 5u);
    const auto& first = table.entries()[0];
    EXPECT_EQ(first.device, "253:1");
    EXPECT_EQ(first.mountPoint, "/");
    EXPECT_EQ(first.fsType, "ext4");
    EXPECT_EQ(first.source, "/dev/vda1");
    // This line has two optional fields where the first has one, so the type has no fixed
    // position.
    EXPECT_EQ(table.entries()[1].fsType, "ext4");
    EXPECT_EQ(table.entries()[1].root, "/inner");
    EXPECT_EQ(table.entries()[4].mountPoint, "/mnt/back\\slash");
}

TEST(MountTable, FindsTheWholeVolumeMountBeforeABindMount)
{
    const auto table = MountTable::parse(kMountInfo);
    // The bind mount comes first in the table, but its root is /inner; the later entry with root /
    // must win.
    const auto* entry = table.findByDevice("7:0");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mountPoint, "/mnt/My Disk");
    EXPECT_EQ(table.findByDevice("8:0"), nullptr);
}

TEST(MountTable, TheLastMountAtAPointHidesTheEarlierOnes)
{
    const auto table = MountTable::parse(kMountInfo);
    const auto* entry = table.findByMountPoint("/mnt/My Disk");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->fsType, "tmpfs");
}

TEST(MountTable, AMissingFileReadsAsNothing)
{
    EXPECT_FALSE(MountTable::read("/nonexistent/mountinfo").has_value());
}
