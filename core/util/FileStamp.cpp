/*
 * Pairs a file's digest with its inode and change time, keeping the stamp only when the checks
 * around the read tie it to those contents.
 */
#include "core/util/FileStamp.h"

#include "core/util/FileUtilities.h"

#include <QFile>

#include <sys/stat.h>
#include <time.h>

namespace {

constexpr qint64 kNanosecondsPerSecond = 1000000000;

// The clock the kernel stamps changes with.
qint64 changeClockNow()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return qint64(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

} // namespace

std::optional<FileStamp> FileStamp::of(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileStamp{qint64(status.st_ctim.tv_sec) * kNanosecondsPerSecond + status.st_ctim.tv_nsec,
                     quint64(status.st_ino)};
}

StampedDigest StampedDigest::of(const QString& path)
{
    // Taken before the first stamp and the read. With a tick of 100, a stamp of 96 can be kept,
    // since a later change would show as 100 or more; a stamp of 100 is dropped.
    const qint64 tick = changeClockNow();
    const std::optional<FileStamp> before = FileStamp::of(path);
    StampedDigest stamped{sha1EncodeFileAtPath(path), std::nullopt};
    if (before && before->changeTime < tick && !stamped.digest.isEmpty() && FileStamp::of(path) == before)
        stamped.stamp = before;
    return stamped;
}
