#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariantMap>

#include <mutex>
#include <optional>

// The files whose upload the server refused for good (a reply that sending
// the same bytes again cannot change), by local path, with the size and
// modification time they had then. Such a file is set aside: it is not sent
// again, and its refusal not logged again, until it changes. Kept for the
// life of the engine; safe from any thread.
class QVRefusedUploads {
public:
    // `fileInfo`: the file's attributes (NSFileSize, NSFileModificationDate).
    void refuse(const QString& localPath, const QVariantMap& fileInfo, const QString& reason);
    // The server's reason, while the file is as it was when refused.
    std::optional<QString> refusalOf(const QString& localPath, const QVariantMap& fileInfo) const;
    void forget(const QString& localPath);

private:
    struct Refusal {
        qint64 size = 0;
        QDateTime modified;
        QString reason;
    };

    mutable std::mutex m_mutex;
    QHash<QString, Refusal> m_refusals;   // guarded by m_mutex
};
