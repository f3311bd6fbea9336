#include "core/sync/QVUploadJournal.h"

#include "platform/paths/Paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

namespace {

const QString kFolderName = QStringLiteral("upload-progress");
const QString kRemotePathKey = QStringLiteral("remotePath");
const QString kLocalPathKey = QStringLiteral("localPath");
const QString kSizeKey = QStringLiteral("size");
const QString kModificationTimeKey = QStringLiteral("mtime");
const QString kOffsetKey = QStringLiteral("offset");
const QString kUploadIdKey = QStringLiteral("uploadId");

} // namespace

QString QVUploadJournal::folder()
{
    const QString base = platform::paths::privateTemporary();
    return base.isEmpty() ? QString() : base + QLatin1Char('/') + kFolderName;
}

QVUploadJournal::QVUploadJournal(const QString& remotePath) : m_remotePath(remotePath)
{
    const QString records = folder();
    if (records.isEmpty())
        return;
    // Named by a digest of the remote path: any path maps to one safe name.
    const QByteArray name = QCryptographicHash::hash(remotePath.toUtf8(), QCryptographicHash::Sha1).toHex();
    m_recordPath = records + QLatin1Char('/') + QString::fromLatin1(name);
}

std::optional<QVUploadJournal::Entry> QVUploadJournal::entryFor(const QString& localPath, qint64 size,
                                                                qint64 modificationTime) const
{
    QFile file(m_recordPath);
    if (m_recordPath.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
    const qint64 offset = record.value(kOffsetKey).toInteger(-1);
    const bool sameFile = record.value(kRemotePathKey).toString() == m_remotePath
                          && record.value(kLocalPathKey).toString() == localPath
                          && record.value(kSizeKey).toInteger(-1) == size
                          && record.value(kModificationTimeKey).toInteger(-1) == modificationTime;
    if (!sameFile || offset < 0 || offset >= std::max<qint64>(size, 1))
        return std::nullopt;
    return Entry {offset, record.value(kUploadIdKey).toString()};
}

void QVUploadJournal::record(const QString& localPath, qint64 size, qint64 modificationTime, const Entry& entry)
{
    if (m_recordPath.isEmpty() || !platform::paths::ensureFolder(folder()))
        return;
    QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QJsonObject record {{kRemotePathKey, m_remotePath},
                        {kLocalPathKey, localPath},
                        {kSizeKey, size},
                        {kModificationTimeKey, modificationTime},
                        {kOffsetKey, entry.offset}};
    if (!entry.uploadId.isEmpty())
        record.insert(kUploadIdKey, entry.uploadId);
    QSaveFile file(m_recordPath);
    if (file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(record).toJson(QJsonDocument::Compact)) > 0)
        file.commit();
}

void QVUploadJournal::clear()
{
    if (!m_recordPath.isEmpty())
        QFile::remove(m_recordPath);
}

bool QVUploadJournal::hasRecord() const
{
    return !m_recordPath.isEmpty() && QFile::exists(m_recordPath);
}
