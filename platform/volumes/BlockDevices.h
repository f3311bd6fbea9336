#pragma once

#include "platform/volumes/Volume.h"

#include <QHash>
#include <QString>

namespace platform {

// What the system knows of the block devices behind mounted volumes: the
// file-system UUID and label (the links udev keeps in /dev/disk/by-uuid and
// /dev/disk/by-label) and whether the disk is removable (sysfs). A device is
// named by its major and minor number, as mountinfo gives them; sysfs turns
// that into the kernel name ("sda1", "dm-0") that the /dev/disk links point to.
//
// The links are read once, at construction: make a new instance to see
// devices that came later. The roots can point at a test folder.
class BlockDevices {
public:
    explicit BlockDevices(const QString& devDiskRoot = QStringLiteral("/dev/disk"),
                          const QString& sysRoot = QStringLiteral("/sys"));

    QString uuidOf(unsigned major, unsigned minor) const;
    QString labelOf(unsigned major, unsigned minor) const;
    Removability removabilityOf(unsigned major, unsigned minor) const;

    // Fills uuid, label and removability of a volume from its device numbers.
    void describe(Volume& volume) const;

private:
    // Kernel device name -> link name, for one /dev/disk/by-* folder.
    static QHash<QString, QString> readLinks(const QString& folder);
    // The device's folder under /sys/devices, or empty when it has none.
    QString sysfsFolder(unsigned major, unsigned minor) const;
    QString kernelName(unsigned major, unsigned minor) const;

    QString m_sysRoot;
    QHash<QString, QString> m_uuidByName;
    QHash<QString, QString> m_labelByName;
};

} // namespace platform
