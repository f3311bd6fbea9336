#include "services/sync/SyncMoveIn.h"

#include "services/sync/SyncOperationOptions.h"
#include "interfaces/UploadingItemAttributes.h"

#include "core/sync/QVLocalFiles.h"
#include "core/sync/QVSyncOperation.h"
#include "platform/log/Log.h"
#include "platform/paths/FileStamp.h"
#include "platform/paths/PathContainment.h"
#include "platform/xattr/ExtendedAttributes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <optional>

#include <dirent.h>
#include <sys/stat.h>

namespace {

using syncoperationoptions::kRemoveAfterUploadOption;

bool isUpload(const QVSyncOperation& operation)
{
    return operation.type() == QVSyncOperation::kTypeSync && operation.direction() == QVSyncOperation::kDirectionUpload;
}


const char* errorPrefix(bool move) { return move ? "Error moveItem" : "Error copyItem"; }

void printFailure(bool move, const QString& message)
{
    std::printf("%s %s\n", errorPrefix(move), qPrintable(message));
    std::fflush(stdout);
}

// The item itself, a link as a link; nothing when it is not there.
std::optional<struct stat> statusOf(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}

// The names in a folder, hidden ones too; nothing when it cannot be read.
std::optional<QStringList> namesIn(const QString& folder)
{
    DIR* listing = ::opendir(QFile::encodeName(folder).constData());
    if (!listing)
        return std::nullopt;
    QStringList names;
    while (const dirent* entry = ::readdir(listing)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names << name;
    }
    ::closedir(listing);
    return names;
}

// Why the original of a move is no longer what was copied into the
// uploading folder; nothing when it is. The copy got the time it was made,
// and neither its upload nor its tags change that, so an original file
// written since is later than its copy (or of another size), and an item
// added to an original folder has no copy. Whatever the user took out of the
// original is on the server still. Links are compared as links, never followed.
// An item whose path is too long for the server was passed over by the
// upload, so an original holding one stays too.
std::optional<QString> changeSinceStaging(const QString& original, const QString& staged, const QString& remotePath)
{
    const std::optional<struct stat> now = statusOf(original);
    if (!now)
        return std::nullopt;
    if (remotePath.toUtf8().size() > QVSyncOperation::kServerPathLimit)
        return QStringLiteral("%1 has too long a path for the server").arg(original);
    const std::optional<struct stat> copy = statusOf(staged);
    if (!copy)
        return QStringLiteral("%1 is new since it was brought in").arg(original);
    if ((now->st_mode & S_IFMT) != (copy->st_mode & S_IFMT))
        return QStringLiteral("%1 was replaced after it was brought in").arg(original);
    if (!S_ISDIR(now->st_mode)) {
        if (now->st_size != copy->st_size
            || platform::FileStamp::of(*now).modifiedNsecs > platform::FileStamp::of(*copy).modifiedNsecs)
            return QStringLiteral("%1 was changed after it was brought in").arg(original);
        return std::nullopt;
    }
    const std::optional<QStringList> names = namesIn(original);
    if (!names)
        return QStringLiteral("%1 cannot be read any more").arg(original);
    for (const QString& name : *names) {
        if (auto change = changeSinceStaging(original + u'/' + name, staged + u'/' + name, remotePath + u'/' + name))
            return change;
    }
    return std::nullopt;
}

} // namespace

SyncMoveIn::SyncMoveIn(QString uploadingFolder, Hooks hooks)
    : m_uploadingFolder(std::move(uploadingFolder)), m_hooks(std::move(hooks))
{
}


void SyncMoveIn::copyLocalFile(const QString& path, const QString& remoteDestination)
{
    bringLocalFileIn(path, remoteDestination, BringIn::Copy);
}

void SyncMoveIn::moveLocalFile(const QString& path, const QString& remoteDestination)
{
    bringLocalFileIn(path, remoteDestination, BringIn::Move);
}

void SyncMoveIn::bringLocalFileIn(const QString& path, const QString& remoteDestination, BringIn kind)
{
    const bool move = kind == BringIn::Move;
    if (!platform::paths::isPlainAbsolutePath(remoteDestination)) {
        printFailure(move, QStringLiteral("the destination %1 is not a plain file-space path").arg(remoteDestination));
        return;
    }
    const QString name = QFileInfo(path).fileName();
    if (!QFileInfo(path).isAbsolute() || name.isEmpty() || !QVLocalFiles::itemExists(path)) {
        printFailure(move, QStringLiteral("there is no item at %1").arg(path));
        return;
    }
    // The copy and its tags are written unwatched; the folder is scanned below.
    m_hooks.pauseWatching();
    const QString staged = m_uploadingFolder + u'/' + name;
    const bool stagedWell = stageLocalFile(path, staged, remoteDestination, kind);
    m_hooks.resumeWatching();
    if (stagedWell)
        m_hooks.scanFolder();
}

bool SyncMoveIn::stageLocalFile(const QString& path, const QString& staged, const QString& remoteDestination,
                                BringIn kind)
{
    const bool move = kind == BringIn::Move;
    // An item of that name already waits: its tags must not be replaced.
    if (QVLocalFiles::itemExists(staged)) {
        printFailure(move, QStringLiteral("%1 already waits in the uploading folder").arg(staged));
        return false;
    }
    platform::Error error;
    if (!QVLocalFiles::copyItemAtPath(path, staged, &error)) {
        printFailure(move, error.description());
        QVLocalFiles::removeItemAtPath(staged);
        return false;
    }
    const auto origin = move ? UploadingItemAttributes::Origin::Moved : UploadingItemAttributes::Origin::Copied;
    error = UploadingItemAttributes::write(staged, remoteDestination, path, origin);
    if (!error)
        return true;
    // Without its tags the item could only be sent somewhere guessed.
    if (platform::ExtendedAttributes::isUnsupported(error))
        QV_LOG("The file system of the uploading folder keeps no user attributes: %s is not brought in",
               qPrintable(path));
    else
        QV_LOG("%s is not brought in: %s", qPrintable(path), qPrintable(error.description()));
    printFailure(move, error.description());
    QVLocalFiles::removeItemAtPath(staged);
    return false;
}

// A folder's upload ends once every item below it has ended, so its original
// stays until the server holds all of them.
void SyncMoveIn::finishMoveIn(const QVSyncOperation& operation, bool succeeded)
{
    if (!succeeded || !isUpload(operation))
        return;
    QString original;
    {
        QMutexLocker lock(&m_mutex);
        original = m_movesIn.take(operation.path());
    }
    if (original.isEmpty())
        return;
    if (!QVLocalFiles::itemExists(original)) {
        QV_LOG("The original of a move is gone already: %s", qPrintable(original));
        return;
    }
    if (const std::optional<QString> change = changeSinceStaging(original, operation.path(), operation.additionalPath())) {
        QV_LOG("The original of a move stays: %s", qPrintable(*change));
        printFailure(true, QStringLiteral("%1; the original stays where it is").arg(*change));
        return;
    }
    platform::Error error;
    if (QVLocalFiles::removeItemAtPath(original, &error))
        QV_LOG("Moved into the file space: %s", qPrintable(original));
    else
        QV_LOG("The original of a move stays: %s", qPrintable(error.description()));
}

std::vector<std::shared_ptr<QVSyncOperation>> SyncMoveIn::uploadsOfFolder(
    const QString& folder, const std::function<bool(const QString& name)>& isExcluded)
{
    std::vector<std::shared_ptr<QVSyncOperation>> uploads;
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QString& name : names) {
        if (isExcluded && isExcluded(name))
            continue;
        const QString itemPath = folder + u'/' + name;
        const std::optional<UploadingItemAttributes::Tags> tags = UploadingItemAttributes::read(itemPath);
        if (!tags)
            continue;
        if (tags->origin == UploadingItemAttributes::Origin::Moved) {
            QMutexLocker lock(&m_mutex);
            m_movesIn.insert(itemPath, tags->originalPath);
        }
        auto upload = QVSyncOperation::create(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionUpload);
        upload->setPath(itemPath);
        upload->setAdditionalPath(UploadingItemAttributes::remotePathOf(*tags, name));
        upload->setOptions({{kRemoveAfterUploadOption, true}, {kQVOperationOptionOriginalPath, tags->originalPath}});
        uploads.push_back(std::move(upload));
    }
    return uploads;
}

void SyncMoveIn::removeAfterUpload(const QVSyncOperation& operation)
{
    const QVariant remove = operation.options().value(kRemoveAfterUploadOption);
    if (!isUpload(operation) || !remove.isValid() || !remove.toBool())
        return;
    const QString path = operation.path();
    // Items inside a staged folder carry its options too, and a folder's own
    // upload ends before its children's: only the staged item itself goes,
    // and its upload ends once all of its children have gone up.
    if (QFileInfo(path).absolutePath() != QFileInfo(m_uploadingFolder).absoluteFilePath())
        return;
    QV_LOG("removeAfterUpload with Path: %s", qPrintable(path));
    const QFileInfo item(path);
    const bool removed = item.isDir() && !item.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
    if (!removed)
        QV_LOG("Error removeItem in didComplete path %s", qPrintable(path));
}
