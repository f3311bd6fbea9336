#pragma once

#include "platform/volumes/Volume.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

class BlockDevices;

// The mounted volumes of this process's mount namespace, from
// /proc/self/mountinfo, and the questions asked of them: which volume holds a
// path, whether a file system is on the network, where this platform mounts
// volumes for the user.
class MountTable {
public:
    static constexpr const char* kMountInfoPath = "/proc/self/mountinfo";

    // One line of mountinfo:
    //   36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue
    // (id, parent id, major:minor, root, mount point, options, optional fields
    // up to "-", type, source, super options). Paths escape space, tab, newline
    // and backslash as \ooo. Returns nothing for a line that does not parse.
    static std::optional<Volume> parseLine(QByteArrayView line);
    // Every line that parses, in order (a later mount over the same point lies on top).
    static QList<Volume> parse(const QByteArray& text);
    // The live table, described with what `devices` knows of each block device.
    static QList<Volume> read(const QString& mountInfoPath = QString::fromLatin1(kMountInfoPath));
    static QList<Volume> read(const QString& mountInfoPath, const BlockDevices& devices);

    static bool isNetworkFileSystem(const QString& fileSystemType);

    // The volume holding `path`: the longest mount point that is the path or
    // one of its parents, by whole components (/mnt/a holds /mnt/a/x, not /mnt/ab).
    // An existing path is resolved first, so a link leads to the volume it points into.
    static std::optional<Volume> volumeForPath(const QList<Volume>& volumes, const QString& path);
    static std::optional<Volume> volumeForPath(const QString& path);

    // The folders under which volumes of this user are mounted (where the
    // system the programs came from used "/Volumes/"): /media/<user>,
    // /run/media/<user> and /mnt.
    static QStringList mountFolders();
    // Whether `path` lies in one of mountFolders() (by whole components).
    static bool isInMountFolder(const QString& path);

private:
    static QString unescape(QByteArrayView field);
};

} // namespace platform
