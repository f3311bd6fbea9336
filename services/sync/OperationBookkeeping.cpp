#include "services/sync/OperationBookkeeping.h"

#include "interfaces/SyncContract.h"
#include "services/sync/QSyncEngine.h"
#include "services/sync/RemoteSnapshotCache.h"
#include "services/sync/SyncMoveIn.h"

#include "core/snapshot/DirSnapshot.h"
#include "core/snapshot/FileAttributeKeys.h"
#include "core/sync/QVSyncOperation.h"
#include "core/util/FileStamp.h"
#include "core/util/FileUtilities.h"
#include "platform/log/Log.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

namespace {

const QString kOperationKey = QStringLiteral("operation");
const QString kSubmitOperationKey = QStringLiteral("submit_operation");
const QString kRemoteTrash = QStringLiteral("/Trash");
const QString kEveryItemInside = QStringLiteral("*");

// The modification time the engine compares with: the remote item's, in seconds since 1970.
double storedTimeOf(const QVariantMap& remoteAttributes)
{
    const QDateTime modified = remoteAttributes.value(NSFileModificationDate).toDateTime();
    return modified.isValid() ? double(modified.toSecsSinceEpoch()) : 0.0;
}

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString lastComponentOf(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// An absent path is the empty text, never a null value.
QString textOrEmpty(const QString& text) { return text.isNull() ? QStringLiteral("") : text; }

bool isUpload(const QVSyncOperation& operation)
{
    return operation.type() == QVSyncOperation::kTypeSync && operation.direction() == QVSyncOperation::kDirectionUpload;
}

} // namespace

OperationBookkeeping::OperationBookkeeping(Dependencies dependencies) : m_dependencies(std::move(dependencies)) {}

QVariantMap OperationBookkeeping::operationInfo(const QVSyncOperation& operation)
{
    return {{QStringLiteral("path"), textOrEmpty(operation.path())},
            {QStringLiteral("additionalPath"), textOrEmpty(operation.additionalPath())},
            {QStringLiteral("type"), quint32(operation.type())},
            {QStringLiteral("direction"), quint32(operation.direction())},
            {QStringLiteral("successful"), operation.successful()},
            {QStringLiteral("options"), operation.options()}};
}

QVariantMap OperationBookkeeping::submittedOperationsInfo(quint64 count, qint32 direction, qint32 type)
{
    return {{QStringLiteral("count"), count}, {QStringLiteral("type"), quint32(type)},
            {QStringLiteral("direction"), quint32(direction)}};
}

void OperationBookkeeping::post(const QString& name, const QVariantMap& userInfo)
{
    if (m_dependencies.post)
        m_dependencies.post(name, userInfo);
}

void OperationBookkeeping::submittedOperations(quint64 count, qint32 direction, qint32 type)
{
    if (type != QVSyncOperation::kTypeSync || count == 0)
        return;
    const QVariantMap info = submittedOperationsInfo(count, direction, QVSyncOperation::kTypeSync);
    QV_LOG("submitted operations with count ================== %llu", static_cast<unsigned long long>(count));
    post(synccontract::kDidSubmittedOperationsNotification, {{kSubmitOperationKey, info}});
}

void OperationBookkeeping::startedOperation(const QVSyncOperation& operation)
{
    post(synccontract::kDidStartOperationNotification, {{kOperationKey, operationInfo(operation)}});
}

void OperationBookkeeping::completedOperation(QVSyncOperation& operation)
{
    const bool succeeded = operation.successful() && !operation.isCancelled();
    const std::shared_ptr<QVSyncOperation> upload = takeUploadHeldFor(operation);
    if (upload && succeeded) {
        m_dependencies.schedule(upload);
    } else if (upload) {
        QV_LOG("The first download of %s did not succeed; its upload waits for the next pass",
               qPrintable(operation.path()));
        holdUploadUntilPassOf(operation, upload);
    }
    // The remote path of the item: where a rename or an upload went.
    const bool toAdditionalPath = operation.type() == QVSyncOperation::kTypeRename || isUpload(operation);
    if (succeeded)
        recordCompletedOperation(operation, toAdditionalPath ? operation.additionalPath() : operation.path());
    if (m_dependencies.moveIn)
        m_dependencies.moveIn->finishMoveIn(operation, succeeded);
    QV_LOG("Send Notification CompleteOperation with %s, success: %s", qPrintable(operation.path()),
           succeeded ? "true" : "false");
    post(synccontract::kDidCompleteOperationNotification, {{kOperationKey, operationInfo(operation)}});
    if (succeeded && m_dependencies.moveIn)
        m_dependencies.moveIn->removeAfterUpload(operation);
}

void OperationBookkeeping::holdUploadUntil(const std::shared_ptr<QVSyncOperation>& download,
                                           std::shared_ptr<QVSyncOperation> upload)
{
    const std::optional<Pass> pass = passOf(*download);
    QMutexLocker lock(&m_mutex);
    // A new pass of a folder brings its own upload: one still waiting for a
    // repeat of an earlier pass would only send the folder twice.
    std::erase_if(m_uploadsAfterDownload, [&](const HeldUpload& held) {
        return held.pass ? held.pass == pass : held.download.expired();
    });
    m_uploadsAfterDownload.push_back({download, std::move(upload), std::nullopt});
}

std::optional<OperationBookkeeping::Pass> OperationBookkeeping::passOf(const QVSyncOperation& operation)
{
    if (operation.type() != QVSyncOperation::kTypeSync || operation.direction() != QVSyncOperation::kDirectionDownload
        || operation.parentOperation())
        return std::nullopt;
    return Pass{operation.path(), operation.additionalPath()};
}

void OperationBookkeeping::holdUploadUntilPassOf(const QVSyncOperation& download,
                                                 std::shared_ptr<QVSyncOperation> upload)
{
    const std::optional<Pass> pass = passOf(download);
    if (!pass)
        return;
    QMutexLocker lock(&m_mutex);
    m_uploadsAfterDownload.push_back({{}, std::move(upload), pass});
}

std::shared_ptr<QVSyncOperation> OperationBookkeeping::takeUploadHeldFor(const QVSyncOperation& download)
{
    QMutexLocker lock(&m_mutex);
    const std::optional<Pass> pass = passOf(download);
    const auto held = std::find_if(m_uploadsAfterDownload.begin(), m_uploadsAfterDownload.end(), [&](const HeldUpload& entry) {
        return entry.pass ? pass && entry.pass == pass : entry.download.lock().get() == &download;
    });
    if (held == m_uploadsAfterDownload.end())
        return nullptr;
    std::shared_ptr<QVSyncOperation> upload = std::move(held->upload);
    m_uploadsAfterDownload.erase(held);
    return upload;
}

// A failed or cancelled operation changed nothing that the server did not tell
// by its change list: it leaves the rows and the times alone.
void OperationBookkeeping::recordCompletedOperation(QVSyncOperation& operation, const QString& keyPath)
{
    switch (operation.type()) {
    case QVSyncOperation::kTypeDelete:
        recordDelete(operation);
        break;
    case QVSyncOperation::kTypeRestore:
        downloadRestoredParent(operation);
        recordMove(operation.path(), operation.additionalPath());
        break;
    case QVSyncOperation::kTypeRename:
        recordMove(operation.path(), operation.additionalPath());
        break;
    case QVSyncOperation::kTypeCreateDirectory:
        if (!operation.userInfo().value(kQVOperationNoOp).toBool())
            recordCreatedFolder(operation.path());
        break;
    case QVSyncOperation::kTypeSync:
        recordTransfer(operation, keyPath);
        break;
    default:
        break;
    }
}

void OperationBookkeeping::recordDelete(QVSyncOperation& operation)
{
    const QString path = operation.path();
    if (path.isEmpty())
        return;
    if (operation.options().contains(kQVOperationOptionTrash)) {
        if (operation.additionalPath().isEmpty()) {
            QV_LOG("WARINING : No additional path in delete operation!!!!");
            operation.setAdditionalPath(kRemoteTrash + u'/' + lastComponentOf(path));
        }
        recordMove(path, operation.additionalPath());
        return;
    }
    const bool everythingInside = lastComponentOf(path) == kEveryItemInside;
    // "/F/*" empties the folder F, which itself stays.
    const QString folder = parentOf(path);
    m_dependencies.withRemoteSnapshot([&](SnapshotRows& rows) {
        if (!everythingInside) {
            updateSnapshotTable(rows, path, QVSyncOperation::kTypeDelete);
            return;
        }
        QV_LOG("Operaiont path-------> %s", qPrintable(path));
        updateSnapshotTable(rows, folder, QVSyncOperation::kTypeDelete);
        updateSnapshotTable(rows, folder, QVSyncOperation::kTypeSync);
    });
    post(synccontract::kUpdateUsedSpaceNotification);
    forgetTimesOfRemoved(everythingInside ? folder : path);
}

// A file that is here again when its delete ends (a download that finished
// after the user removed it) keeps the time of that download: it is still as
// the transfer left it, so the server's delete, when the change list tells
// of it, removes it here too. Without the time it would count as made here
// and never sent, which a delete from the server keeps.
void OperationBookkeeping::forgetTimesOfRemoved(const QString& remotePath)
{
    const auto current = m_dependencies.engine();
    const auto localPath = m_dependencies.localPathOfRemoteSyncPath(remotePath);
    if (!current || !localPath)
        return;
    const QFileInfo here(*localPath);
    if (!here.isFile() || here.isSymLink())
        current->deleteMTimeOfFile(*localPath);
}

// A rename, a move into the trash or a restore: the item keeps its subtree.
void OperationBookkeeping::recordMove(const QString& from, const QString& to)
{
    if (from.isEmpty() || to.isEmpty())
        return;
    m_dependencies.withRemoteSnapshot([&](SnapshotRows& rows) {
        if (rows.cacheIsCurrent && rows.cache->moveItemRows(from, to, rows.snapshot))
            updateSnapshotTable(rows, to, QVSyncOperation::kTypeSync);
    });
    const auto current = m_dependencies.engine();
    const auto localFrom = m_dependencies.localPathOfRemoteSyncPath(from);
    const auto localTo = m_dependencies.localPathOfRemoteSyncPath(to);
    if (current && localFrom && localTo)
        current->updatePathOfFileInMTimeTable(*localFrom, *localTo);
    else
        forgetTimesOfRemoved(from);
}

// The row of the item as the engine's snapshot holds it now; its attributes.
QVariantMap OperationBookkeeping::writeItemRow(const QString& remotePath, qint32 type)
{
    QVariantMap attributes;
    m_dependencies.withRemoteSnapshot([&](SnapshotRows& rows) { attributes = updateSnapshotTable(rows, remotePath, type); });
    return attributes;
}

void OperationBookkeeping::recordCreatedFolder(const QString& remotePath)
{
    const QVariantMap attributes = writeItemRow(remotePath, QVSyncOperation::kTypeCreateDirectory);
    const auto current = m_dependencies.engine();
    if (const auto localPath = m_dependencies.localPathOfRemoteSyncPath(remotePath); localPath && current)
        current->setMtimeOfFile(*localPath, storedTimeOf(attributes), QString(), std::nullopt);
}

// An upload writes its item's row; both directions leave the local file's
// time in the engine's table, so that the next change of the file on either
// side is told from a change on both.
void OperationBookkeeping::recordTransfer(const QVSyncOperation& operation, const QString& keyPath)
{
    const auto current = m_dependencies.engine();
    const bool upload = operation.direction() == QVSyncOperation::kDirectionUpload;
    // The file that went up or came down. An upload kept both is recorded
    // under the conflict name, which that file takes only after this.
    const QString file = upload ? operation.path() : operation.additionalPath();
    QString localPath = file;
    QVariantMap attributes;
    if (upload) {
        // A remote file that no sync folder holds is the cached copy of it.
        localPath = m_dependencies.localPathOfRemoteSyncPath(keyPath).value_or(m_dependencies.cacheFolder + keyPath);
        attributes = writeItemRow(operation.additionalPath(), QVSyncOperation::kTypeSync);
    } else if (current) {
        attributes = current->attributesOfItemAtPath(operation.path());
    }
    if (!upload && m_dependencies.fetched)
        m_dependencies.fetched(operation.path());
    if (!localPath.isEmpty())
        storeUploadMtime(localPath, file, attributes, !operation.userInfo().value(kQVOperationNoOp).toBool());
    if (m_dependencies.transferred)
        m_dependencies.transferred(localPath);
}

// A restore out of the remote trash brings the item's folder down again.
void OperationBookkeeping::downloadRestoredParent(const QVSyncOperation& operation)
{
    if (operation.additionalPath().isEmpty())
        return;
    const QString folder = parentOf(operation.additionalPath());
    const auto localFolder = m_dependencies.localPathOfRemoteSyncPath(folder);
    if (!localFolder)
        return;
    auto download = QVSyncOperation::create(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionDownload);
    download->setPath(folder);
    download->setPreferredConfilctReolutionMode(QVSyncOperation::kConflictModeNewerWins);
    download->setAdditionalPath(*localFolder);
    m_dependencies.schedule(download);
}

// Runs on the snapshot queue. While the cache is not current nothing is
// written: the next change list writes it whole.
QVariantMap OperationBookkeeping::updateSnapshotTable(SnapshotRows& rows, const QString& remotePath, qint32 type)
{
    if (remotePath.isEmpty())
        return {};
    if (type == QVSyncOperation::kTypeSync || type == QVSyncOperation::kTypeCreateDirectory) {
        const QVariantMap attributes = rows.snapshot ? rows.snapshot->attributesOfItemAtPath(remotePath) : QVariantMap();
        // An item the tree does not hold (a folder's pass that found it gone
        // here and from the server) gets no row: the next start would read
        // one as an item of the server and make it here.
        if (rows.cacheIsCurrent && !attributes.isEmpty())
            rows.cache->writeItemRow(remotePath, attributes);
        return attributes;
    }
    if (type == QVSyncOperation::kTypeDelete && rows.cacheIsCurrent)
        rows.cache->deleteItemRows(remotePath);
    return {};
}

// A folder's time says nothing about its files. A file still as the
// transfer left it has its digest stored too, which tells this version from
// another of the same size and time (a delete spares only what it knew); a
// comparison that found nothing to transfer keeps what the table holds.
void OperationBookkeeping::storeUploadMtime(const QString& localPath, const QString& file, const QVariantMap& attributes,
                                            bool transferred)
{
    const auto current = m_dependencies.engine();
    if (attributes.value(NSFileType) == NSFileTypeDirectory || !current)
        return;
    const double time = storedTimeOf(attributes);
    const QFileInfo sent(file);
    const bool asTransferred = sent.isFile() && !sent.isSymLink()
        && sent.size() == attributes.value(NSFileSize).toLongLong() && double(sent.lastModified().toSecsSinceEpoch()) == time;
    if (!transferred) {
        // Nothing went: a record of this very version stands, and so does the
        // record of the last transfer when the file is not the server's copy
        // (only one side changed since).
        const double stored = current->mtimeOfFile(localPath);
        if ((stored == time && !current->digestOfFile(localPath).isEmpty()) || (stored != 0 && !asTransferred))
            return;
    }
    const StampedDigest contents = asTransferred ? StampedDigest::of(file) : StampedDigest();
    current->setMtimeOfFile(localPath, time, contents.digest, contents.stamp);
}
