/*
 * Turns the text of mountinfo into volumes and finds the one that holds a path. Data runs from
 * read() through parse() to parseLine(), which splits, checks and unescapes one line; BlockDevices
 * then adds UUID, label and removability. A line that does not parse is logged and left out, and a
 * table that cannot be opened gives an empty list, so callers get no separate error. Volumes keep
 * the order of their lines, which volumeForPath() needs to pick the upper of two stacked mounts.
 */
#include "platform/volumes/MountTable.h"

#include "platform/log/Log.h"
#include "platform/paths/PathContainment.h"
#include "platform/volumes/BlockDevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <pwd.h>
#include <unistd.h>

namespace platform {

namespace {

// File systems whose data lives on another machine.
const QSet<QString>& networkFileSystemTypes()
{
    static const QSet<QString> types{
        QStringLiteral("nfs"),        QStringLiteral("nfs4"),          QStringLiteral("cifs"),
        QStringLiteral("smb3"),       QStringLiteral("smbfs"),         QStringLiteral("fuse.sshfs"),
        QStringLiteral("sshfs"),      QStringLiteral("9p"),            QStringLiteral("afs"),
        QStringLiteral("ceph"),       QStringLiteral("fuse.ceph"),     QStringLiteral("glusterfs"),
        QStringLiteral("fuse.glusterfs"), QStringLiteral("davfs"),     QStringLiteral("fuse.davfs2"),
        QStringLiteral("ncpfs"),      QStringLiteral("lustre"),        QStringLiteral("fuse.rclone"),
    };
    return types;
}

// Fields before the optional ones: id, parent, major:minor, root, mount point, options.
constexpr int kLeadingFields = 6;
// Fields after the "-" separator: type, source, super options.
constexpr int kTrailingFields = 3;

QString currentUserName()
{
    if (const passwd* entry = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

} // namespace

QString MountTable::unescape(QByteArrayView field)
{
    QByteArray result;
    result.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        // Three octal digits make one byte: \040 gives 0*64 + 4*8 + 0 = 32, a space. The bound
        // still admits an escape that ends the field.
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArrayView digits = field.sliced(i + 1, 3);
            bool octal = true;
            for (char d : digits)
                octal = octal && d >= '0' && d <= '7';
            if (octal) {
                result += char((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        result += c;
    }
    return QFile::decodeName(result);
}

std::optional<Volume> MountTable::parseLine(QByteArrayView line)
{
    const QList<QByteArray> fields = line.toByteArray().trimmed().split(' ');
    // The number of optional fields varies, so the type is found from the separator. With no
    // optional fields it is at index 6 and the line has 10 fields, the fewest accepted; with three
    // it is at 9 and the type at 10.
    const qsizetype separator = fields.indexOf(QByteArray("-"), kLeadingFields);
    if (fields.size() < kLeadingFields + 1 + kTrailingFields || separator < 0
        || separator + kTrailingFields >= fields.size())
        return std::nullopt;
    Volume volume;
    bool idOk = false, parentOk = false, majorOk = false, minorOk = false;
    volume.mountId = fields[0].toInt(&idOk);
    volume.parentId = fields[1].toInt(&parentOk);
    const QList<QByteArray> numbers = fields[2].split(':');
    if (numbers.size() == 2) {
        volume.deviceMajor = numbers[0].toUInt(&majorOk);
        volume.deviceMinor = numbers[1].toUInt(&minorOk);
    }
    if (!idOk || !parentOk || !majorOk || !minorOk)
        return std::nullopt;
    // Unescaping has to wait until the line is split: a space decoded earlier would cut a mount
    // point into two fields.
    volume.root = unescape(fields[3]);
    volume.mountPoint = unescape(fields[4]);
    volume.mountOptions = QString::fromUtf8(fields[5]);
    volume.fileSystemType = unescape(fields[separator + 1]);
    volume.device = unescape(fields[separator + 2]);
    volume.superOptions = QString::fromUtf8(fields[separator + 3]);
    // BlockDevices::describe() tests this flag first and leaves network volumes alone, so it must
    // be set before the volume gets there.
    volume.isNetwork = isNetworkFileSystem(volume.fileSystemType);
    return volume;
}

QList<Volume> MountTable::parse(const QByteArray& text)
{
    QList<Volume> volumes;
    for (const QByteArray& line : text.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        if (auto volume = parseLine(line))
            volumes << *volume;
        else
            QV_LOG("Skipping a mount table line that does not parse: %s", line.constData());
    }
    return volumes;
}

QList<Volume> MountTable::read(const QString& mountInfoPath)
{
    // A new BlockDevices for each call reads the udev links afresh, so links made since the last
    // reading are seen.
    return read(mountInfoPath, BlockDevices());
}

QList<Volume> MountTable::read(const QString& mountInfoPath, const BlockDevices& devices)
{
    QFile file(mountInfoPath);
    // A proc file has no size: read it whole by reading to its end.
    if (!file.open(QIODevice::ReadOnly)) {
        QV_LOG("Cannot read the mount table %s: %s", qPrintable(mountInfoPath),
               qPrintable(file.errorString()));
        return {};
    }
    QList<Volume> volumes = parse(file.readAll());
    for (Volume& volume : volumes)
        devices.describe(volume);
    return volumes;
}

bool MountTable::isNetworkFileSystem(const QString& fileSystemType)
{
    // The whole type must match: "fuse.sshfs" is in the set, while "fuse.encfs" is not and counts
    // as local.
    return networkFileSystemTypes().contains(fileSystemType);
}

std::optional<Volume> MountTable::volumeForPath(const QList<Volume>& volumes, const QString& path)
{
    const QFileInfo info(path);
    // canonicalFilePath() is empty for a path that does not exist, so such a path is only tidied
    // as text: "/mnt/a/../ab" becomes "/mnt/ab".
    const QString resolved = info.exists() ? info.canonicalFilePath() : QDir::cleanPath(path);
    std::optional<Volume> best;
    for (const Volume& volume : volumes) {
        if (!paths::isAtOrBelow(resolved, volume.mountPoint))
            continue;
        // ">=": of two mounts on one point the later one lies on top.
        if (!best || volume.mountPoint.size() >= best->mountPoint.size())
            best = volume;
    }
    return best;
}

std::optional<Volume> MountTable::volumeForPath(const QString& path)
{
    // Each call reads the whole live table and the udev links; to ask about many paths, read once
    // and use the other overload.
    return volumeForPath(read(), path);
}

QStringList MountTable::mountFolders()
{
    const QString user = currentUserName();
    QStringList folders;
    // Without a name the entry would be "/media/" itself, which takes in the folders of other
    // users.
    if (!user.isEmpty()) {
        folders << QStringLiteral("/media/") + user;
        folders << QStringLiteral("/run/media/") + user;
    }
    folders << QStringLiteral("/mnt");
    return folders;
}

bool MountTable::isInMountFolder(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    for (const QString& folder : mountFolders()) {
        // The mount folder itself does not count: "/mnt" gives false, "/mnt/disk" true.
        if (clean != folder && paths::isAtOrBelow(clean, folder))
            return true;
    }
    return false;
}

} // namespace platform
