#pragma once

#include <QString>
#include <QtGlobal>

#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// What identifies one version of a file-system item: device, inode, size and
// the modification and change times to the nanosecond; or that nothing is
// there. Every change of an item (contents, attributes, a rename onto it)
// gives it a new change time, which nobody can set, so an item whose stamp is
// unchanged has not been touched.
struct FileStamp {
    enum class Links { Follow, DoNotFollow };

    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedNsecs = 0;
    qint64 changedNsecs = 0;

    bool operator==(const FileStamp& other) const = default;

    static FileStamp of(const struct stat& info);
    // The item at the path now; with DoNotFollow a link is stamped itself.
    static FileStamp ofPath(const QString& path, Links links);
};

} // namespace platform
