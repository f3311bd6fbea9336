// The upkeep of the browser window's snapshot: the sync service's started and
// completed operations and the server's change lists patch the snapshot in
// place and tell the views what changed.
#include "app/browser/QSNeoQuarnSpaceController.h"

#include "app/browser/QSNeoApplicationViewController.h"
#include "app/browser/QSNeoBrowseViewController.h"
#include "app/browser/QSNeoSpaceBrowserServices.h"
#include "app/browser/QSNeoTreeViewController.h"
#include "app/browserkit/BrowserPaths.h"

#include "core/snapshot/DirSnapshot.h"
#include "core/sync/QVSyncOperation.h"
#include "platform/log/Log.h"

#include <QPointer>

namespace {

namespace paths = browserkit::paths;

const QString kContentsSuffix = QStringLiteral("/*");
const QString kTypeKey = QStringLiteral("type");
const QString kPathKey = QStringLiteral("path");
const QString kAdditionalPathKey = QStringLiteral("additional_path");

// Compares what identifies an operation and leaves out its outcome, so an operation reported twice
// counts as one.
bool sameOperation(const QSNeoItemOperation& a, const QSNeoItemOperation& b)
{
    return a.path == b.path && a.additionalPath == b.additionalPath && a.type == b.type && a.direction == b.direction;
}

// Stands in for attributes the server has not sent: size 0 and this computer's current time as the
// modification date.
QVariantMap folderAttributes()
{
    return {{NSFileSize, qint64(0)}, {NSFileType, NSFileTypeDirectory},
            {NSFileModificationDate, QDateTime::currentDateTime()}};
}

} // namespace

// ---- Operations in progress ---------------------------------------------------------------------

void QSNeoQuarnSpaceController::trackOperation(const QSNeoItemOperation& operation)
{
    // reapplyOperationsInProgress() sends held operations through operationStarted() again, which
    // ends up here; without this check the list would grow at every view switch.
    for (const QSNeoItemOperation& held : m_operationsInProgress) {
        if (sameOperation(held, operation))
            return;
    }
    m_operationsInProgress.push_back(operation);
}

// Looser than sameOperation(): path and type are enough, so a completion clears the held entry
// even if its additional path or direction differs from the start. All matching entries go, and
// none matching is no error.
void QSNeoQuarnSpaceController::forgetOperation(const QSNeoItemOperation& operation)
{
    std::erase_if(m_operationsInProgress, [&](const QSNeoItemOperation& held) {
        return held.path == operation.path && held.type == operation.type;
    });
}

void QSNeoQuarnSpaceController::reapplyOperationsInProgress()
{
    // Works on a copy, as operationStarted() goes through trackOperation(), which may add to the
    // member and so invalidate a running iteration.
    const std::vector<QSNeoItemOperation> held = m_operationsInProgress;
    for (const QSNeoItemOperation& operation : held)
        operationStarted(operation);
}

// ---- Requests to the views -----------------------------------------------------------------------

void QSNeoQuarnSpaceController::refreshInVisibleView(const QString& path)
{
    // Leaves the hidden views alone; switchView() fills them and replays the operations in
    // progress when they are shown.
    if (m_currentViewIndex == ListView)
        m_treeController->refreshPath(path);
    else if (m_currentViewIndex == IconView)
        m_browseController->refreshItemAtPath(path);
    else
        m_applicationController->refreshDetailPath(path);
}

// Unlike refreshInVisibleView(), this reaches the hidden views too. It is used for completed
// operations, which are no longer held and so would not be replayed at the next view switch.
void QSNeoQuarnSpaceController::refreshEverywhere(const QString& path)
{
    m_dirsController->refreshPath(path);
    m_treeController->refreshPath(path);
    m_browseController->refreshItemAtPath(path);
    m_applicationController->refreshDetailPath(path);
}

// Expects the snapshot to be patched and reassigned already. An empty item is passed on to the
// trees and the application view, but the icon browser takes a real item and is skipped.
void QSNeoQuarnSpaceController::itemUpdatedEverywhere(const QString& path, const std::optional<BrowserItem>& item)
{
    // An item the views do not hold yet (a finished upload nobody saw start) is added.
    for (QSNeoTreeViewController* tree : {m_dirsController, m_treeController}) {
        tree->updateEntityAtPath(path, item);
        tree->insertEntityAtPath(path, item);
    }
    if (item)
        m_browseController->addItemAtPath(path, *item);
    m_applicationController->updateDetailRow(path, item);
}

// Uses the snapshot without testing it, so a caller has to make sure that there is one.
void QSNeoQuarnSpaceController::removeEverywhere(const QString& path)
{
    m_remoteSnapshot->removeItemAtPath(path);
    m_dirsController->removeEntityAtPath(path);
    m_treeController->removeEntityAtPath(path);
    m_browseController->removeItemAtPath(path);
}

// ---- Started operations ---------------------------------------------------------------------------

void QSNeoQuarnSpaceController::operationStarted(const QSNeoItemOperation& operation)
{
    // Held before any check, so an operation that starts before the snapshot arrives is not lost:
    // takeSnapshot() calls switchView(), which replays it.
    trackOperation(operation);
    if (!m_remoteSnapshot || operation.path.endsWith(kContentsSuffix) || operation.additionalPath == paths::kRoot)
        return;
    // An upload's path is the local file and its additional path the place in the file space.
    // Uploading /home/me/a.txt to /Docs/a.txt therefore refreshes /Docs/a.txt; for other
    // operations the path itself is the item.
    const QString target = operation.isUpload() ? operation.additionalPath : operation.path;
    if (target.isEmpty())
        return;
    // The side tree is always visible, so it is told besides the view that is current.
    m_dirsController->refreshPath(target);
    refreshInVisibleView(target);
}

// ---- Completed operations ------------------------------------------------------------------------

void QSNeoQuarnSpaceController::applyCompletedOperation(const QSNeoItemOperation& operation)
{
    // Forgotten first, whatever the outcome. If one of the returns below came before it, a
    // finished operation would stay in the list and be shown as running at each view switch.
    forgetOperation(operation);
    if (!m_remoteSnapshot || operation.path.isEmpty())
        return;
    if (!operation.successful) {
        applyFailedOperation(operation);
        return;
    }
    // The root itself is never moved, deleted or replaced in the snapshot. Failures were handled
    // above, so they are reported for such paths as well.
    if (operation.path == paths::kRoot || operation.additionalPath == paths::kRoot)
        return;
    // These three change where an item is, or whether it exists, and differ only in the paths they
    // carry, so applyRelocation() tells them apart by those.
    switch (operation.type) {
    case QVSyncOperation::kTypeRename:
    case QVSyncOperation::kTypeDelete:
    case QVSyncOperation::kTypeRestore:
        applyRelocation(operation);
        return;
    case QVSyncOperation::kTypeCreateDirectory:
        // The order matters: snapshot first, then the views' pointer, then the single item, so
        // that a view which reads the snapshot on being told finds the folder there.
        m_remoteSnapshot->addItemAtPath(operation.path, folderAttributes());
        reassignSnapshot();
        itemUpdatedEverywhere(operation.path, BrowserItem::newFolder(operation.path));
        return;
    default:
        break;
    }
    // The operation does not bring the attributes of the stored file, so the server is asked and
    // the item is added when the reply comes.
    if (operation.isUpload() && !operation.additionalPath.isEmpty()) {
        QPointer<QSNeoQuarnSpaceController> self(this);
        // Copied because the operation is a reference that need not live until the reply.
        const QString destination = operation.additionalPath;
        m_services.remoteFileInfo(destination, [self, destination](std::optional<QVariantMap> attributes) {
            if (self)
                self->applyFinishedUpload(destination, attributes);
        });
        return;
    }
    // What is left, such as a download, changes nothing in the snapshot; the item is only shown
    // afresh.
    refreshEverywhere(operation.path);
}

void QSNeoQuarnSpaceController::applyFinishedUpload(const QString& destination,
                                                    const std::optional<QVariantMap>& attributes)
{
    if (!m_remoteSnapshot)
        return;
    // Without attributes the item is still entered, with an empty map. It has to be entered before
    // snapshotItem() below, which reads it back.
    m_remoteSnapshot->addItemAtPath(destination, attributes.value_or(QVariantMap()));
    reassignSnapshot();
    itemUpdatedEverywhere(destination, snapshotItem(destination));
}

void QSNeoQuarnSpaceController::applyFailedOperation(const QSNeoItemOperation& operation)
{
    // The snapshot needs no repair, since a rename is applied to it only on success; only the
    // names shown in the list tree and the icon browser have to be put back.
    if (operation.type == QVSyncOperation::kTypeRename) {
        // The views showed the new name at once: the old one comes back, and the user learns why.
        m_treeController->restoreTitle(operation.path);
        m_browseController->restoreName(operation.path);
        showAlert(tr("“%1” could not be renamed to “%2”.")
                      .arg(paths::nameOf(operation.path), paths::nameOf(operation.additionalPath)),
                  tr("The file space did not accept the change; the item keeps its name."));
        return;
    }
    // Other failed operations leave the file space as it was, so there is nothing to undo.
    if (!operation.isDelete())
        return;
    // A delete that reports failure may still have removed the item: the server decides.
    QPointer<QSNeoQuarnSpaceController> self(this);
    const QString path = operation.path;
    // Attributes in the reply mean that the item is still there, and it stays. The window and its
    // snapshot are tested when the reply arrives, not when the question is asked.
    m_services.remoteFileInfo(path, [self, path](std::optional<QVariantMap> attributes) {
        if (self && self->m_remoteSnapshot && !attributes)
            self->removeEverywhere(path);
    });
}

// Handles three shapes of operation: a path ending in the contents suffix empties a folder, a path
// with a destination moves the item, and a path alone removes it.
void QSNeoQuarnSpaceController::applyRelocation(const QSNeoItemOperation& operation)
{
    const QString path = operation.path;
    const QString destination = operation.additionalPath;
    if (path.endsWith(kContentsSuffix)) {
        // The folder's contents went as a whole: it stays as an empty folder.
        const QString folder = path.chopped(kContentsSuffix.size()).isEmpty() ? paths::kRoot
                                                                             : path.chopped(kContentsSuffix.size());
        // Removing the folder drops everything below it at once; adding it again leaves an entry
        // without children.
        m_remoteSnapshot->removeItemAtPath(folder);
        m_remoteSnapshot->addItemAtPath(folder, folderAttributes());
        reassignSnapshot();
        m_dirsController->reloadFolderAtPath(folder);
        m_treeController->reloadFolderAtPath(folder);
        // Only the icon browser holds a single folder's items, so it is cleared just when that
        // folder is the one it shows.
        if (m_browseController->currentPath() == folder)
            m_browseController->clearModel();
    } else if (!destination.isEmpty()) {
        m_remoteSnapshot->moveItemAtPath(path, destination);
        reassignSnapshot();
        // Read after the move, when the snapshot knows the item under its new path.
        const std::optional<BrowserItem> moved = snapshotItem(destination);
        m_dirsController->moveEntity(path, destination);
        m_treeController->moveEntity(path, destination);
        m_treeController->refreshPath(destination);
        m_browseController->renameItemAtPath(path, destination, moved);
        m_browseController->refreshItemAtPath(destination);
        m_applicationController->renameRow(path, destination);
    } else {
        removeEverywhere(path);
        reassignSnapshot();
    }
    // Done for all three shapes, because any of them may have put something into the trash or
    // taken it out. The check that follows covers folders below the item too: with /Docs/Old shown
    // and /Docs gone, the window goes to the parent of /Docs.
    refreshEverywhere(kTrashPath);
    // The shown folder itself went: its parent is shown instead.
    if (m_currentPath && paths::isAtOrBelow(*m_currentPath, path) && !path.endsWith(kContentsSuffix))
        rootPathChanged(paths::parentOf(path).value_or(paths::kRoot));
}

// ---- The server's changes -------------------------------------------------------------------------

void QSNeoQuarnSpaceController::applyRemoteSnapshotUpdates(const QVariantList& updates)
{
    if (!m_remoteSnapshot)
        return;
    // Entry by entry: an entry the snapshot cannot apply is skipped, not the ones after it.
    for (const QVariant& entry : updates) {
        // Each entry is passed as a list of its own, so a refusal concerns that entry alone. It is
        // logged with its path and the loop goes on.
        if (!m_remoteSnapshot->updateWithArray({entry}))
            QV_LOG("A change of the file space could not be applied: %s",
                   qPrintable(entry.toMap().value(kPathKey).toString()));
    }
    // The whole list is in the snapshot before the first view is told. If a list adds an item and
    // then deletes it, the views handle the add with the item already gone from the snapshot.
    reassignSnapshot();
    for (const QVariant& entry : updates)
        applyUpdateEntry(entry.toMap());
    // Counted once after all entries, as any of them may have changed the shown folder's contents
    // or, through rootPathChanged(), the shown folder itself.
    if (m_currentPath) {
        const std::optional<QVariantList> listing = m_remoteSnapshot->contentsOfDirectoryAtPath(*m_currentPath);
        m_shownElementNumber = listing ? int(listing->size()) : 0;
        updateTitleAndCount();
    }
}

// Passes one entry on to the side tree and the visible view. Entries without a type or path, and
// types not named below, change no view.
void QSNeoQuarnSpaceController::applyUpdateEntry(const QVariantMap& entry)
{
    const QString type = entry.value(kTypeKey).toString();
    const QString path = entry.value(kPathKey).toString();
    if (type.isEmpty() || path.isEmpty())
        return;
    // Hidden views are skipped on purpose: they load their folder from the patched snapshot when
    // switchView() shows them.
    const bool listVisible = m_currentViewIndex == ListView;
    const bool iconsVisible = m_currentViewIndex == IconView;
    // The snapshot has just taken the entry: what it now says of the item is the server's word.
    const std::optional<BrowserItem> item = snapshotItem(path);
    if (type == QLatin1String("mkdir") || type == QLatin1String("add")) {
        m_dirsController->insertEntityAtPath(path, item);
        if (listVisible)
            m_treeController->insertEntityAtPath(path, item);
        // The icon browser needs an item to add, so it is skipped when the snapshot has none for
        // this path.
        if (iconsVisible && item)
            m_browseController->addItemAtPath(path, *item);
    } else if (type == QLatin1String("move") || type == QLatin1String("rename")) {
        const QString destination = entry.value(kAdditionalPathKey).toString();
        if (destination.isEmpty())
            return;
        m_dirsController->moveEntity(path, destination);
        if (listVisible)
            m_treeController->moveEntity(path, destination);
        // The item is looked up under its destination, since the snapshot no longer has it at the
        // old path.
        if (iconsVisible)
            m_browseController->renameItemAtPath(path, destination, snapshotItem(destination));
        // A move can lead into the trash or out of it, so its entry is refreshed as well.
        m_dirsController->refreshPath(kTrashPath);
        refreshInVisibleView(kTrashPath);
        // The window follows a moved folder. With /Docs/Plans shown and /Docs moved to /Work,
        // mid(5) keeps "/Plans" and the new path is /Work/Plans.
        if (m_currentPath && paths::isAtOrBelow(*m_currentPath, path))
            rootPathChanged(destination + m_currentPath->mid(path.size()));
    } else if (type == QLatin1String("delete")) {
        m_dirsController->removeEntityAtPath(path);
        if (listVisible)
            m_treeController->removeEntityAtPath(path);
        if (iconsVisible)
            m_browseController->removeItemAtPath(path);
        // There is nothing to follow after a delete: with /Docs/Old/Notes shown and /Docs/Old
        // deleted, the window shows /Docs.
        if (m_currentPath && paths::isAtOrBelow(*m_currentPath, path))
            rootPathChanged(paths::parentOf(path).value_or(paths::kRoot));
    } else if (type == QLatin1String("update") || type == QLatin1String("add_version")) {
        // Changes entries that exist and, unlike itemUpdatedEverywhere(), inserts none.
        m_dirsController->updateEntityAtPath(path, item);
        if (listVisible)
            m_treeController->updateEntityAtPath(path, item);
        if (iconsVisible && item)
            m_browseController->updateItemAtPath(path, *item);
        if (m_currentViewIndex == ApplicationsView)
            m_applicationController->updateDetailRow(path, item);
    }
}
