/*
 * Turns one lstat() call into the attribute map that snapshot code reads: mode bits become a type
 * string, and times become UTC dates. An empty path or a failed call gives nothing at all, not a
 * partly filled map.
 */
#include "services/common/LocalFileAttributes.h"

#include "core/snapshot/FileAttributeKeys.h"

#include <QDateTime>
#include <QFile>

#include <sys/stat.h>

namespace {

QString typeOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return NSFileTypeDirectory;
    if (S_ISREG(mode))
        return NSFileTypeRegular;
    if (S_ISLNK(mode))
        return NSFileTypeSymbolicLink;
    return QStringLiteral("NSFileTypeUnknown");
}

QDateTime dateOf(const struct timespec& time)
{
    // Seconds are widened to 64 bits before scaling, and nanoseconds are cut, not rounded: 5 s and
    // 1,999,999 ns give 5001 ms.
    return QDateTime::fromMSecsSinceEpoch(qint64(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000, Qt::UTC);
}

} // namespace

std::optional<QVariantMap> localAttributesOfItemAtPath(const QString& path)
{
    struct stat info {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return QVariantMap{{NSFileType, typeOf(info.st_mode)},
                       {NSFileSize, quint64(info.st_size)},
                       {NSFileModificationDate, dateOf(info.st_mtim)},
                       // Linux keeps no creation time in stat; the status-change time is the nearest.
                       {NSFileCreationDate, dateOf(info.st_ctim)}};
}
