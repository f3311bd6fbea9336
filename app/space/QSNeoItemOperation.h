#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantMap>

// One operation of the sync service as its notifications and the remote
// item information describe it: a value, copied freely between threads.
// Codes as the sync engine's (QVSyncOperation): type 1 transfer, 2 rename,
// 3 delete, 4 create folder, 5 restore, 6 file download, 7 unmark deleted;
// direction 1 upload, 2 download; 0 for none.
struct QSNeoItemOperation {
    QString path;
    QString additionalPath;
    qint32 type = 0;
    qint32 direction = 0;
    bool successful = false;
    QVariantMap options;

    // Missing or unreadable entries stay empty, 0 or false.
    static QSNeoItemOperation fromDictionary(const QVariantMap& dictionary);

    bool isUpload() const;
    bool isDownload() const;
    bool isDelete() const;
};

Q_DECLARE_METATYPE(QSNeoItemOperation)
