#pragma once

#include <QString>

namespace platform {

// Whether a volume's disk is built in or can be taken away: what the backup
// pass asks of a volume besides whether it is on the network.
enum class Removability {
    Unknown,   // no block device behind it (network, virtual) or not known
    Internal,  // a built-in disk
    Removable, // removable media or a disk on USB
};

// One mounted file system, as listed in /proc/self/mountinfo, with what the
// block device adds where there is one.
struct Volume {
    int mountId = -1;
    int parentId = -1;
    unsigned deviceMajor = 0;
    unsigned deviceMinor = 0;
    QString root;           // the folder of the file system that is mounted (bind mounts)
    QString mountPoint;
    QString mountOptions;
    QString fileSystemType; // "ext4", "nfs4", "fuse.sshfs" ...
    QString device;         // the mount source: "/dev/sda1", "server:/export", "//host/share"
    QString superOptions;
    bool isNetwork = false;
    Removability removability = Removability::Unknown;
    QString uuid;  // file-system UUID, where the system knows it
    QString label; // file-system label, where there is one

    // Names the volume across mounts: its UUID where known, else its device
    // (for a network volume, the server and export it comes from).
    QString identifier() const { return uuid.isEmpty() ? device : uuid; }
    // What a user calls it: the label, else the last part of the mount point.
    QString name() const;

    bool operator==(const Volume& other) const = default;
};

} // namespace platform
