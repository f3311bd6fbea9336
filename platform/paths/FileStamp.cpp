/*
 * Builds file stamps from stat data, given or fetched by path, with each time folded into one
 * nanosecond count.
 */
#include "platform/paths/FileStamp.h"

#include <QFile>

namespace platform {

namespace {

constexpr qint64 kNsecsPerSecond = 1000000000;

qint64 nsecsOf(const timespec& time)
{
    return qint64(time.tv_sec) * kNsecsPerSecond + time.tv_nsec;
}

} // namespace

FileStamp FileStamp::of(const struct stat& info)
{
    return FileStamp{true, info.st_dev, info.st_ino, info.st_size, nsecsOf(info.st_mtim), nsecsOf(info.st_ctim)};
}

FileStamp FileStamp::ofPath(const QString& path, Links links)
{
    struct stat info {};
    const QByteArray name = QFile::encodeName(path);
    const int result = links == Links::Follow ? ::stat(name.constData(), &info) : ::lstat(name.constData(), &info);
    // Any failure, not only a missing item, gives the default stamp with exists false.
    return result == 0 ? of(info) : FileStamp{};
}

} // namespace platform
