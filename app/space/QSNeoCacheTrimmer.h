#pragma once

#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// Keeps the file space's cache folder below its limit by removing its oldest
// files. Only files below the cache folder are ever removed (never folders,
// never the thumbnails, which still count towards the size); a file that
// cannot be removed is passed over, so the trim always ends.
class QSNeoCacheTrimmer {
public:
    static constexpr double kBytesPerMegabyte = 1000.0 * 1000.0;

    // Removes one file; true when it is gone.
    using Remover = std::function<bool(const QString& path)>;

    QSNeoCacheTrimmer(QString cacheFolder, QString thumbnailsFolder, Remover remove = defaultRemover());

    // Removes oldest files until the two folders hold at most maxMegabytes;
    // the paths it removed, in order.
    QStringList trim(qint64 maxMegabytes);
    // The least recently modified file below the cache folder (links count
    // as files; folders are skipped), leaving out `passedOver`.
    std::optional<QString> oldestCachedFile(const QSet<QString>& passedOver = {}) const;

    static Remover defaultRemover();

private:
    QString m_cacheFolder;
    QString m_thumbnailsFolder;
    Remover m_remove;
};
