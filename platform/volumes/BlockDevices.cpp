/*
 * Joins two sources that know a disk by different names: sysfs, looked up by device number, and
 * the udev link folders, looked up by kernel name. The constructor turns each link folder into a
 * hash once; later calls resolve major:minor to a sysfs folder and use its last part as the key.
 * describe() settles which numbers to use, then fills the volume through the three query methods.
 * A lookup that finds nothing gives an empty string or Unknown, not an error.
 */
#include "platform/volumes/BlockDevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

namespace {

// udev escapes unsafe characters of a label as \xHH.
QString unescapeLinkName(const QString& name)
{
    QByteArray bytes = QFile::encodeName(name);
    QByteArray result;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bool ok = false;
        // The bound keeps all four bytes of an escape inside the name: in "My\x20Disk" the digits
        // "20" give 32, a space, and the loop goes on at "Disk". An escape whose digits do not
        // parse is copied as it stands.
        if (bytes[i] == '\\' && i + 3 < bytes.size() && bytes[i + 1] == 'x') {
            const char value = char(bytes.mid(i + 2, 2).toInt(&ok, 16));
            if (ok) {
                result += value;
                i += 3;
                continue;
            }
        }
        result += bytes[i];
    }
    return QString::fromUtf8(result);
}

QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64).trimmed();
}

} // namespace

BlockDevices::BlockDevices(const QString& devDiskRoot, const QString& sysRoot)
    : m_sysRoot(sysRoot)
    , m_uuidByName(readLinks(devDiskRoot + QLatin1String("/by-uuid")))
    , m_labelByName(readLinks(devDiskRoot + QLatin1String("/by-label")))
{
}

QHash<QString, QString> BlockDevices::readLinks(const QString& folder)
{
    QHash<QString, QString> byName;
    // Links to device nodes lead to neither regular files nor folders, so QDir lists them only
    // with the System flag.
    const QFileInfoList links = QDir(folder).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo& link : links) {
        if (!link.isSymLink())
            continue;
        const QString device = QFileInfo(link.symLinkTarget()).fileName();
        byName.insert(device, unescapeLinkName(link.fileName()));
    }
    return byName;
}

QString BlockDevices::sysfsFolder(unsigned major, unsigned minor) const
{
    const QString link = QStringLiteral("%1/dev/block/%2:%3").arg(m_sysRoot).arg(major).arg(minor);
    const QFileInfo info(link);
    // The link 8:1 resolves to a folder such as ".../block/sda/sda1": its last part is the kernel
    // name, its parent the disk. kernelName() and removabilityOf() rely on this resolved form.
    return info.exists() ? info.canonicalFilePath() : QString();
}

QString BlockDevices::kernelName(unsigned major, unsigned minor) const
{
    const QString folder = sysfsFolder(major, minor);
    return folder.isEmpty() ? QString() : QFileInfo(folder).fileName();
}

QString BlockDevices::uuidOf(unsigned major, unsigned minor) const
{
    return m_uuidByName.value(kernelName(major, minor));
}

QString BlockDevices::labelOf(unsigned major, unsigned minor) const
{
    return m_labelByName.value(kernelName(major, minor));
}

Removability BlockDevices::removabilityOf(unsigned major, unsigned minor) const
{
    QString folder = sysfsFolder(major, minor);
    if (folder.isEmpty() || folder.contains(QLatin1String("/virtual/")))
        return Removability::Unknown;
    // A partition's disk holds the "removable" attribute.
    if (QFileInfo::exists(folder + QLatin1String("/partition")))
        folder = QFileInfo(folder).path();
    // Disks on USB often call themselves fixed, yet can be unplugged at any time.
    if (readSmallFile(folder + QLatin1String("/removable")) == "1" || folder.contains(QLatin1String("/usb")))
        return Removability::Removable;
    // A missing or unreadable attribute reads as empty, so a disk without one also ends up here
    // unless its path runs through USB.
    return Removability::Internal;
}

void BlockDevices::describe(Volume& volume) const
{
    if (volume.isNetwork)
        return;
    unsigned major = volume.deviceMajor;
    unsigned minor = volume.deviceMinor;
    // Some file systems (btrfs) show an anonymous device number; the mount
    // source still names the real block device.
    struct stat source {};
    if (major == 0 && volume.device.startsWith(QLatin1String("/dev/"))
        && ::stat(QFile::encodeName(volume.device).constData(), &source) == 0 && S_ISBLK(source.st_mode)) {
        // st_rdev is the device the node stands for; st_dev would be the file system that holds
        // the node.
        major = ::major(source.st_rdev);
        minor = ::minor(source.st_rdev);
    }
    if (major == 0)
        return; // no block device behind it (tmpfs, proc, overlay ...)
    volume.uuid = uuidOf(major, minor);
    volume.label = labelOf(major, minor);
    volume.removability = removabilityOf(major, minor);
}

} // namespace platform
