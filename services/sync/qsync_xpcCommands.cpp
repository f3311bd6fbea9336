// The file commands of the interface: each hands one operation to the engine
// and returns; the outcome reaches clients through the status and the
// operation notifications.
#include "services/sync/qsync_xpc.h"

#include "core/sync/QVSyncOperation.h"
#include "platform/log/Log.h"
#include "platform/paths/PathContainment.h"

#include <QFileInfo>

namespace {

const QString kTrashPath = QStringLiteral("/Trash");

// Builds an operation without scheduling it. For a download the path is the remote one and the
// additional path the local destination; for a rename they are the old and the new path.
std::shared_ptr<QVSyncOperation> operation(qint32 type, qint32 direction, const QString& path,
                                           const QString& additionalPath = QString())
{
    auto made = QVSyncOperation::create(type, direction);
    made->setPath(path);
    made->setAdditionalPath(additionalPath);
    return made;
}

// "/Docs/a.txt" gives "a.txt". Without a slash lastIndexOf() returns -1, so the text is taken from
// 0 and comes back whole.
QString lastComponentOf(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

} // namespace

void qsync_xpc::cacheFile(const QString& path, const QVariantMap& options)
{
    // An empty path would make the cache folder itself the destination.
    if (path.isEmpty()) {
        QV_LOG("A file to cache needs its remote path");
        return;
    }
    // The cache mirrors the remote tree. One leading slash is dropped before joining, so
    // "/Docs/a.txt" and "Docs/a.txt" both land in "Docs/a.txt" below the cache folder.
    auto download = operation(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionDownload, path,
                              m_cacheDir + u'/' + path.mid(path.startsWith(u'/') ? 1 : 0));
    download->setPreferredConfilctReolutionMode(QVSyncOperation::kConflictModeNewerWins);
    download->setOptions(options);
    schedule(download);
}

// With trash set, "/Docs/a.txt" gets the trash option, while "/Trash/a.txt" goes without it
// because it is there already.
void qsync_xpc::deleteFile(const QString& path, bool trash)
{
    auto remove = operation(QVSyncOperation::kTypeDelete, QVSyncOperation::kDirectionUpload, path);
    // Whole components: "/Trashcan" is an ordinary folder, not the trash.
    if (trash && !platform::paths::isAtOrBelow(path, kTrashPath))
        remove->setOptions({{kQVOperationOptionTrash, true}});
    schedule(remove);
}

void qsync_xpc::renameFile(const QString& path, const QString& newFilepath)
{
    // The upload direction matters beyond the engine: syncClientDidStartOperation() announces only
    // such renames to the race recovery.
    schedule(operation(QVSyncOperation::kTypeRename, QVSyncOperation::kDirectionUpload, path, newFilepath));
}

void qsync_xpc::restoreFile(const QString& path)
{
    schedule(operation(QVSyncOperation::kTypeRestore, QVSyncOperation::kDirectionUpload, path));
}

void qsync_xpc::downloadFile(const QString& path, const QString& directory)
{
    // "/Docs/a.txt" into "/tmp" becomes "/tmp/a.txt". With no directory the operation carries an
    // empty destination.
    const QString destination = directory.isEmpty() ? QString() : directory + u'/' + lastComponentOf(path);
    schedule(operation(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionDownload, path, destination));
}
