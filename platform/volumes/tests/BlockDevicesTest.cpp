#include "platform/volumes/BlockDevices.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using platform::BlockDevices;
using platform::Removability;

namespace {

// A small /sys and /dev/disk: an internal SATA disk, a USB disk that calls
// itself fixed, a card reader that says it is removable.
class BlockDevicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        addDisk("devices/pci0000:00/ata1/host0/block/sda", "0", "8:1", "sda1");
        addDisk("devices/pci0000:00/usb1/1-1/host6/block/sdb", "0", "8:17", "sdb1");
        addDisk("devices/platform/mmc0/block/mmcblk0", "1", "179:0", {});
        addDisk("devices/virtual/block/loop0", "0", "7:0", {});
        link("disk/by-uuid/1234-ABCD", "../../sda1");
        link("disk/by-label/My\\x20Disk", "../../sdb1");
    }

    // A disk folder with its "removable" flag, and the /sys/dev/block link to it
    // (or to its partition).
    void addDisk(const QString& disk, const QByteArray& removable, const QString& numbers,
                 const QString& partition)
    {
        const QString sys = m_dir.filePath("sys/");
        ASSERT_TRUE(QDir().mkpath(sys + disk));
        write(sys + disk + "/removable", removable);
        QString target = disk;
        if (!partition.isEmpty()) {
            target += '/' + partition;
            ASSERT_TRUE(QDir().mkpath(sys + target));
            write(sys + target + "/partition", "1");
        }
        link("../sys/dev/block/" + numbers, "../../" + target);
    }

    void link(const QString& relativeLink, const QString& target)
    {
        const QString path = m_dir.filePath("dev/" + relativeLink);
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(QFile::link(target, path)) << qPrintable(path);
    }

    static void write(const QString& path, const QByteArray& contents)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents + '\n');
    }

    BlockDevices devices() const { return BlockDevices(m_dir.filePath("dev/disk"), m_dir.filePath("sys")); }

    QTemporaryDir m_dir;
};

TEST_F(BlockDevicesTest, FindsUuidAndLabelThroughTheKernelName)
{
    const BlockDevices found = devices();
    EXPECT_EQ(found.uuidOf(8, 1), "1234-ABCD");
    EXPECT_EQ(found.labelOf(8, 17), "My Disk");
    EXPECT_TRUE(found.uuidOf(8, 17).isEmpty());
    EXPECT_TRUE(found.uuidOf(9, 9).isEmpty());
}

TEST_F(BlockDevicesTest, TellsInternalFromRemovableDisks)
{
    const BlockDevices found = devices();
    const struct {
        unsigned major, minor;
        Removability expected;
    } cases[] = {
        {8, 1, Removability::Internal},    // partition of a SATA disk
        {8, 17, Removability::Removable},  // on USB, though it says fixed
        {179, 0, Removability::Removable}, // says removable
        {7, 0, Removability::Unknown},     // virtual
        {9, 9, Removability::Unknown},     // no such device
    };
    for (const auto& c : cases)
        EXPECT_EQ(found.removabilityOf(c.major, c.minor), c.expected) << c.major << ':' << c.minor;
}

} // namespace
