#pragma once

#include <QString>
#include <QVariantMap>

// What the file-space pane edits of the sync service's settings, as shown:
// counts, the chunk size in thousands of bytes, switches and the address.
// edits() gives the stored form of only what differs from the form as it was
// loaded, so a value the user left alone is never rewritten in another form.
struct QVSyncSettings {
    static constexpr int kDefaultParallel = 5;

    QString address;
    int downloads = kDefaultParallel;
    int uploads = kDefaultParallel;
    qint64 chunkUnits = 2048;
    bool resumable = true;
    bool gzip = false;
    // The file-space cache limit in megabytes (kept in the browser's settings).
    int cacheMegabytes = 1000;

    // `stored`: the sync service's dictionary; `space`: the browser's.
    static QVSyncSettings fromStored(const QVariantMap& stored, const QVariantMap& space, const QString& defaultAddress);
    // The service dictionary's entries to write; *problem names a refused address.
    QVariantMap edits(const QVSyncSettings& loaded, const QString& defaultAddress, QString* problem) const;

    bool operator==(const QVSyncSettings&) const = default;
};
