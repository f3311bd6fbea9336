/*
 * Measures the cache and thumbnail folders once, then removes the oldest cache file again and
 * again until the total fits the limit or no candidate is left. The running total is reduced by
 * each removed file's size instead of being measured again. Thumbnails count but are not
 * candidates, so when they alone exceed the limit the whole cache is emptied of files.
 */
#include "app/space/QSNeoCacheTrimmer.h"

#include "core/snapshot/REDezuVarad.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

quint64 folderSize(const QString& folder)
{
    return folder.isEmpty() ? 0 : REDezuVarad::directorySize(folder, nullptr, {});
}

} // namespace

QSNeoCacheTrimmer::QSNeoCacheTrimmer(QString cacheFolder, QString thumbnailsFolder, Remover remove)
    : m_cacheFolder(std::move(cacheFolder)), m_thumbnailsFolder(std::move(thumbnailsFolder)), m_remove(std::move(remove))
{
}

QSNeoCacheTrimmer::Remover QSNeoCacheTrimmer::defaultRemover()
{
    return [](const QString& path) { return QFile::remove(path); };
}

QStringList QSNeoCacheTrimmer::trim(qint64 maxMegabytes)
{
    QStringList removed;
    if (m_cacheFolder.isEmpty())
        return removed;
    quint64 remaining = folderSize(m_cacheFolder) + folderSize(m_thumbnailsFolder);
    QSet<QString> passedOver;
    // The limit is in decimal megabytes and may be reached exactly: with a limit of 10, 10000000
    // bytes stay and 10000001 start a removal.
    while (double(remaining) / kBytesPerMegabyte > double(maxMegabytes)) {
        const std::optional<QString> oldest = oldestCachedFile(passedOver);
        if (!oldest)
            break;
        const QFileInfo info(*oldest);
        // Read before the file is gone. For a link, size() would give the size of its target,
        // which the removal does not free.
        const quint64 size = info.isSymLink() ? 0 : quint64(std::max<qint64>(info.size(), 0));
        if (!m_remove(*oldest)) {
            std::printf("ERROR: Clean cache error -> %s\n", qPrintable(*oldest));
            // Without this the next search would return the same file and the loop would never
            // end.
            passedOver.insert(*oldest);
            continue;
        }
        removed << *oldest;
        // Capped, because the total is unsigned and would wrap to a huge number if a file had
        // grown since it was measured.
        remaining -= std::min(size, remaining);
    }
    return removed;
}

std::optional<QString> QSNeoCacheTrimmer::oldestCachedFile(const QSet<QString>& passedOver) const
{
    if (m_cacheFolder.isEmpty())
        return std::nullopt;
    std::optional<QString> oldest;
    QDateTime oldestTime = QDateTime::currentDateTimeUtc();
    // Links are not followed: what they point at is not the cache's.
    QDirIterator it(m_cacheFolder, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (passedOver.contains(path))
            continue;
        const QFileInfo info = it.fileInfo();
        // A link goes first: removing it removes nothing it points at.
        const QDateTime modified = info.isSymLink() ? QDateTime() : info.lastModified();
        // A link or a file without a readable time counts as being from 1970, which puts it ahead
        // of files with later dates.
        const QDateTime when = modified.isValid() ? modified : QDateTime::fromSecsSinceEpoch(0);
        if (!oldest || when < oldestTime) {
            oldest = path;
            oldestTime = when;
        }
    }
    return oldest;
}
