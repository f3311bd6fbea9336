#include "core/sync/QVUploadJournal.h"

#include "platform/paths/Paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kFolderName = QStringLiteral("upload-progress");
const QString kBackupFolderName = QStringLiteral("backup");
const QString kSyncFolderName = QStringLiteral("sync");
const QString kPartMarker = QStringLiteral(".part-");
const QString kRemotePathKey = QStringLiteral("remotePath");
const QString kLocalPathKey = QStringLiteral("localPath");
const QString kSizeKey = QStringLiteral("size");
const QString kModificationTimeKey = QStringLiteral("mtime");
const QString kInodeKey = QStringLiteral("inode");
const QString kChangeTimeKey = QStringLiteral("ctime");
const QString kOffsetKey = QStringLiteral("offset");
const QString kUploadIdKey = QStringLiteral("uploadId");

constexpr mode_t kRecordMode = 0600;
constexpr mode_t kFolderMode = 0700;
constexpr qint64 kNanosecondsPerSecond = 1'000'000'000;

qint64 nanosecondsOf(const struct timespec& time)
{
    return qint64(time.tv_sec) * kNanosecondsPerSecond + qint64(time.tv_nsec);
}

std::optional<QJsonObject> readRecord(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    return document.isObject() ? std::optional<QJsonObject>(document.object()) : std::nullopt;
}

// Records written before the inode and the change time were kept match no file.
QVUploadJournal::Stamp stampIn(const QJsonObject& record)
{
    return {record.value(kSizeKey).toInteger(-1), record.value(kModificationTimeKey).toInteger(-1),
            record.value(kInodeKey).toString().toULongLong(), record.value(kChangeTimeKey).toInteger(-1)};
}

// Written whole beside its name and renamed over it, so a reader finds the
// old record or the new one, never a part. Not synced to disk: a record has
// to outlive the process, not the machine (it lives in the runtime folder,
// which a boot empties), and one lost with the machine only makes the upload
// start over from the first byte, which is always safe. A sync per record
// cost more than sending a small file.
bool writeRecordFile(const QString& path, const QByteArray& bytes)
{
    // One writer per thread at a time: the thread names the temporary file.
    const QByteArray temporary =
        QFile::encodeName(path + kPartMarker) + QByteArray::number(quintptr(QThread::currentThreadId()), 16);
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kRecordMode);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    const bool closed = ::close(fd) == 0;
    if (written && closed && ::rename(temporary.constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    const int failure = errno;
    ::unlink(temporary.constData());
    errno = failure;
    return false;
}

} // namespace

QString QVUploadJournal::folder(Service service)
{
    const QString base = platform::paths::privateTemporary();
    if (base.isEmpty())
        return {};
    return base + QLatin1Char('/') + kFolderName + QLatin1Char('/')
           + (service == Service::Backup ? kBackupFolderName : kSyncFolderName);
}

QVUploadJournal::QVUploadJournal(const QString& remotePath, Service service) : m_remotePath(remotePath)
{
    m_folder = folder(service);
    if (m_folder.isEmpty())
        return;
    // Named by a digest of the remote path: any path maps to one safe name.
    const QByteArray name = QCryptographicHash::hash(remotePath.toUtf8(), QCryptographicHash::Sha1).toHex();
    m_recordPath = m_folder + QLatin1Char('/') + QString::fromLatin1(name);
}

QVUploadJournal::Stamp QVUploadJournal::Stamp::of(const struct stat& status)
{
    return {qint64(status.st_size), nanosecondsOf(status.st_mtim), quint64(status.st_ino),
            nanosecondsOf(status.st_ctim)};
}

std::optional<QVUploadJournal::Stamp> QVUploadJournal::stampOf(const QString& localPath)
{
    struct stat status {};
    if (::stat(QFile::encodeName(localPath).constData(), &status) != 0)
        return std::nullopt;
    return Stamp::of(status);
}

std::optional<QVUploadJournal::Entry> QVUploadJournal::entryFor(const QString& localPath, const Stamp& stamp) const
{
    const std::optional<QJsonObject> record = readRecord(m_recordPath);
    if (!record || record->value(kRemotePathKey).toString() != m_remotePath
        || record->value(kLocalPathKey).toString() != localPath || stampIn(*record) != stamp)
        return std::nullopt;
    const qint64 offset = record->value(kOffsetKey).toInteger(-1);
    if (offset < 0 || offset >= std::max<qint64>(stamp.size, 1))
        return std::nullopt;
    return Entry {offset, record->value(kUploadIdKey).toString()};
}

void QVUploadJournal::record(const QString& localPath, const Stamp& stamp, const Entry& entry)
{
    if (m_recordPath.isEmpty())
        return;
    QJsonObject record {{kRemotePathKey, m_remotePath},
                        {kLocalPathKey, localPath},
                        {kSizeKey, stamp.size},
                        {kModificationTimeKey, stamp.modificationTime},
                        {kInodeKey, QString::number(stamp.inode)},
                        {kChangeTimeKey, stamp.changeTime},
                        {kOffsetKey, entry.offset}};
    if (!entry.uploadId.isEmpty())
        record.insert(kUploadIdKey, entry.uploadId);
    const QByteArray bytes = QJsonDocument(record).toJson(QJsonDocument::Compact);
    if (writeRecordFile(m_recordPath, bytes) || errno != ENOENT)
        return;
    // The folder is made with the first record (and again if it was removed).
    if (platform::paths::ensureFolder(m_folder) && ::chmod(QFile::encodeName(m_folder).constData(), kFolderMode) == 0)
        writeRecordFile(m_recordPath, bytes);
}

void QVUploadJournal::removeStaleRecords(Service service,
                                         const std::function<void(const QString& remotePath)>& dropPartUpload)
{
    const QString records = folder(service);
    if (records.isEmpty())
        return;
    const QStringList names = QDir(records).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const QString path = records + QLatin1Char('/') + name;
        // A record a killed process was writing: its last whole one stands.
        if (name.contains(kPartMarker)) {
            QFile::remove(path);
            continue;
        }
        const std::optional<QJsonObject> record = readRecord(path);
        const std::optional<Stamp> now =
            record ? stampOf(record->value(kLocalPathKey).toString()) : std::nullopt;
        if (now && stampIn(*record) == *now)
            continue;
        const QString remotePath = record ? record->value(kRemotePathKey).toString() : QString();
        if (!remotePath.isEmpty() && dropPartUpload)
            dropPartUpload(remotePath);
        QFile::remove(path);
    }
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
