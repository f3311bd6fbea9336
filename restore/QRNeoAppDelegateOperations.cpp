// The service's reports applied to the shared snapshot and the views, the
// delete dialogs and the versions list.
#include "restore/QRNeoAppDelegate.h"

#include "core/snapshot/DirSnapshot.h"
#include "core/snapshot/FileAttributeKeys.h"
#include "platform/log/Log.h"
#include "restore/QNeoRestoreClient.h"
#include "restore/QRBrowseViewController.h"
#include "restore/QRFolderSizes.h"
#include "restore/QRNeoApplicationViewController.h"
#include "restore/QRNeoTreeViewController.h"
#include "restore/QRNeoDeleteController.h"
#include "restore/QRNeoMultipleDeleteController.h"
#include "restore/QRNeoVersionsViewController.h"

#include <QtConcurrent/QtConcurrentRun>

namespace {

// Operations that name the root are only tracked, never applied to the tree:
// operationDidComplete() returns early for them, removeFromViews() refuses this path, and
// actionDelete() strips it from the selection.
const QString kRoot = QStringLiteral("/");
// The last component of an operation on a folder's whole contents.
const QString kFolderContentsSuffix = QStringLiteral("/*");

bool isRestoreType(qint32 type)
{
    return type == QVSyncOperation::kTypeSync || type == QVSyncOperation::kTypeFileDownload
           || type == QVSyncOperation::kTypeUndelete;
}

// Restores to disk (sync, download, undelete) are absent because their completion leaves the shown
// tree as it is; these three types go on to applyCompletedChange() when they succeed.
bool changesTheTree(qint32 type)
{
    return type == QVSyncOperation::kTypeDelete || type == QVSyncOperation::kTypeRestore
           || type == QVSyncOperation::kTypeRename;
}

// "/docs/a.txt" gives "a.txt"; a path that ends in a slash gives an empty name.
QString nameOf(const QString& path) { return path.section(u'/', -1); }

} // namespace

// Records the operation before updateRunning(), so the window's running state already counts it.
// Operations on a folder's whole contents or with the root as additional path are tracked too, but
// leave the status line alone.
void QRNeoAppDelegate::operationDidStart(QVSyncOperation& operation)
{
    m_operationsInProgress.push_back({operation.type(), operation.path()});
    updateRunning();
    m_window.controls().applicationsView->refreshDetailForPath(operation.path());
    if (operation.path().endsWith(kFolderContentsSuffix) || operation.additionalPath() == kRoot)
        return;
    if (isRestoreType(operation.type()))
        showStatusText(tr("Restore ..."));
    else if (operation.type() == QVSyncOperation::kTypeDelete)
        showStatusText(tr("Deleting ..."));
}

// The counterpart of operationDidStart(): it drops the record, then applies the outcome to the
// tree, then reports it in the status line.
void QRNeoAppDelegate::operationDidComplete(QVSyncOperation& operation)
{
    const qint32 type = operation.type();
    const QString path = operation.path();
    // Type and path together identify a record, so a delete and a restore of the same path are
    // tracked apart. Records equal in both go together.
    std::erase_if(m_operationsInProgress,
                  [&](const OperationRecord& record) { return record.type == type && record.path == path; });
    updateRunning();
    m_window.controls().applicationsView->refreshDetailForPath(path);
    // This return has to come after the record is erased; otherwise a finished operation on the
    // root would stay in m_operationsInProgress.
    if (path == kRoot || operation.additionalPath() == kRoot)
        return;
    // Only a success may alter the snapshot directly. A failed delete is checked with the service
    // first, and that answer arrives after the failure text below is already shown.
    if (operation.successful() && changesTheTree(type))
        applyCompletedChange(operation);
    else if (!operation.successful() && type == QVSyncOperation::kTypeDelete)
        checkFailedDelete(path);
    showCompletionText(operation);
}

// Says how it went, and where a restored file went: the service never
// replaces what is there, so the name may be another than the file's.
void QRNeoAppDelegate::showCompletionText(const QVSyncOperation& operation)
{
    // The part from the first '#' on is cut before the name is taken: "/docs/a.txt#3" is reported
    // as "a.txt".
    const QString name = nameOf(operation.path().section(u'#', 0, 0));
    switch (operation.type()) {
    case QVSyncOperation::kTypeSync:
    case QVSyncOperation::kTypeFileDownload:
        if (!operation.successful())
            showStatusText(tr("The restore of %1 failed.").arg(name));
        else if (operation.additionalPath().isEmpty())
            showStatusText(tr("Restore Completed."));
        else
            showStatusText(tr("Restore Completed. Restored as %1").arg(operation.additionalPath()));
        return;
    // A successful undelete leaves the status line as it was; only a failure is reported.
    case QVSyncOperation::kTypeUndelete:
        if (!operation.successful())
            showStatusText(tr("The restore of %1 failed: it could not be undeleted.").arg(name));
        return;
    case QVSyncOperation::kTypeDelete:
        showStatusText(operation.successful() ? tr("Delete Completed.") : tr("The delete of %1 failed.").arg(name));
        return;
    default:
        return;
    }
}

void QRNeoAppDelegate::applyCompletedChange(const QVSyncOperation& operation)
{
    if (!m_snapshot)
        return;
    const QString path = operation.path();
    if (path.endsWith(kFolderContentsSuffix)) {
        // The folder stays, empty.
        const QString folder = restorerequests::folderOf(path);
        m_snapshot->removeItemAtPath(folder);
        m_snapshot->addItemAtPath(folder, {{NSFileType, NSFileTypeDirectory},
                                           {NSFileSize, quint64(0)},
                                           {NSFileModificationDate, QDateTime::currentDateTimeUtc()}});
        // The parent is reloaded as well because its listing shows the emptied folder's own size
        // and date.
        reloadFolder(restorerequests::folderOf(folder));
        reloadFolder(folder);
    } else if (!operation.additionalPath().isEmpty()) {
        moveInViews(path, operation.additionalPath());
    } else {
        removeFromViews(path);
    }
}

// A delete the service reports as failed may still have happened on the server.
void QRNeoAppDelegate::checkFailedDelete(const QString& path)
{
    // The worker gets a copy of the client pointer and the path, so it touches no member of the
    // delegate; the continuation runs back on the delegate's thread, where the views may be
    // changed.
    QNeoRestoreClient* client = &m_client;
    // The connection is tested first because a missing answer without one would look the same as a
    // file that is gone, and the item would wrongly leave the views.
    QtConcurrent::run([client, path] { return client->isConnected() && !client->remoteFileInfo(path).has_value(); })
        .then(this, [this, path](bool gone) {
            if (gone)
                removeFromViews(path);
        });
}

// Takes one item out of the snapshot, the size cache and all four views. The snapshot goes first,
// since followCurrentFolder() at the end looks there to decide whether the shown folder still
// exists. An empty path or the root is ignored.
void QRNeoAppDelegate::removeFromViews(const QString& path)
{
    if (!m_snapshot || path.isEmpty() || path == kRoot)
        return;
    m_snapshot->removeItemAtPath(path);
    const auto& c = m_window.controls();
    m_window.folderSizes().invalidate(path);
    c.folderTree->removeEntityAtPath(path);
    c.listView->removeEntityAtPath(path);
    c.browseView->removeItemAtPath(path);
    c.applicationsView->removeDetailForPath(path);
    followCurrentFolder();
}

// Needs m_snapshot to be set; applyCompletedChange() checks that before calling.
void QRNeoAppDelegate::moveInViews(const QString& oldPath, const QString& newPath)
{
    m_snapshot->moveItemAtPath(oldPath, newPath);
    const auto& c = m_window.controls();
    // Both places are invalidated, as the move changes the sizes at the old path and at the new
    // one.
    m_window.folderSizes().invalidate(oldPath);
    m_window.folderSizes().invalidate(newPath);
    c.folderTree->moveEntityAtPath(oldPath, newPath);
    c.listView->moveEntityAtPath(oldPath, newPath);
    c.browseView->renameItemAtPath(oldPath, newPath);
    c.applicationsView->renameDetailForPath(oldPath, newPath);
    // The window does not follow a moved folder: if "/a" is shown and becomes "/b", the snapshot
    // has no "/a" any more and the window goes to the root.
    followCurrentFolder();
}

// Reads the folder again in the views after the snapshot has changed; the caller must update the
// snapshot first.
void QRNeoAppDelegate::reloadFolder(const QString& folder)
{
    if (folder.isEmpty())
        return;
    const auto& c = m_window.controls();
    m_window.folderSizes().invalidate(folder);
    c.folderTree->reloadFolderAtPath(folder);
    c.listView->reloadFolderAtPath(folder);
    // The browse view is reloaded only if it shows exactly this folder, because loadPath() would
    // otherwise take the user away from the one they are in.
    if (c.browseView->currentPath() == folder)
        c.browseView->loadPath(folder);
    followCurrentFolder();
}

void QRNeoAppDelegate::followCurrentFolder()
{
    // Empty attributes mean the path is not in the snapshot, which also covers a shown folder
    // whose parent was removed. The root is exempt, as it is the fallback itself.
    if (m_currentPath && *m_currentPath != kRoot && m_snapshot
        && m_snapshot->attributesOfItemAtPath(*m_currentPath).isEmpty())
        rootPathChanged(kRoot);
}

// Applies the whole batch to the snapshot before any view reloads, so no view reads a half-updated
// tree. Each affected folder is reloaded once: changes to "/a/x", "/a/y" and "/b/z" reload "/a"
// and "/b".
void QRNeoAppDelegate::applyRemoteSnapshotUpdates(const QVariantList& updates)
{
    if (!m_snapshot)
        return;
    m_snapshot->updateWithArray(updates, false);
    QStringList folders;
    for (const QVariant& update : updates) {
        const QString folder = restorerequests::folderOf(update.toMap().value(QStringLiteral("path")).toString());
        if (!folder.isEmpty() && !folders.contains(folder))
            folders << folder;
    }
    for (const QString& folder : std::as_const(folders))
        reloadFolder(folder);
}

// Answers from the snapshot, without asking the service; false without a snapshot or for a path it
// does not hold.
bool QRNeoAppDelegate::isFolder(const QString& path) const
{
    return m_snapshot && m_snapshot->attributesOfItemAtPath(path).value(NSFileType).toString() == NSFileTypeDirectory;
}

// Only what the user selected goes, and never the whole backup.
void QRNeoAppDelegate::actionDelete()
{
    if (!m_snapshot || !m_currentSnapShown)
        return;
    QStringList paths = selectedPaths();
    // With only the root selected the list becomes empty here, and the user is asked to select
    // something.
    paths.removeAll(kRoot);
    if (paths.isEmpty()) {
        showStatusText(tr("Select the items to delete first."));
        return;
    }
    // Nothing is deleted in this method; the dialogs receive this callback, which passes a path to
    // the performer.
    const auto deleter = [this](const QString& path) { return m_performer.deleteFileAndAllVersion(path); };
    if (paths.size() == 1) {
        // Both dialogs are made on first use, owned by the window and reused, so their paths must
        // be set anew before each open().
        if (!m_deleteController)
            m_deleteController = new QRNeoDeleteController(deleter, &m_window);
        const QString path = paths.first();
        const bool folder = isFolder(path);
        // The count of files inside is taken only for a folder, so that the confirmation can tell
        // how much goes with it; a single file passes 0.
        const quint64 inside = folder ? m_snapshot->countFilesAtPath(path, true, true) : 0;
        m_deleteController->setFilePath(path, QROperationPerformer::iconForFile(path, m_snapshot->attributesOfItemAtPath(path)),
                                        folder, inside);
        m_deleteController->open();
        return;
    }
    if (!m_multipleDeleteController)
        m_multipleDeleteController =
            new QRNeoMultipleDeleteController(deleter, [this](const QString& path) { return isFolder(path); }, &m_window);
    m_multipleDeleteController->setFiles(paths);
    m_multipleDeleteController->open();
}

// Accepts exactly one selected item that is not a folder, and fetches its versions on a worker
// because the service may take time to answer.
void QRNeoAppDelegate::showVersionsForFile()
{
    const QStringList paths = selectedPaths();
    if (paths.size() != 1 || isFolder(paths.first())) {
        showStatusText(tr("Select one file to see its versions."));
        return;
    }
    const QString path = paths.first();
    QNeoRestoreClient* client = &m_client;
    QtConcurrent::run([client, path] { return client->versionsForFileAtPath(path, QDateTime::currentDateTime()); })
        .then(this, [this, path](const QVariantList& versions) {
            m_window.controls().versionsView->setVersions(path, versions);
            m_window.setVersionsShown(true);
            emit versionsShown();
        });
}

// Also changes what restoreAction() restores: with the list hidden it takes the view's selection
// again instead of the chosen versions.
void QRNeoAppDelegate::hideVersionsForFile() { m_window.setVersionsShown(false); }
