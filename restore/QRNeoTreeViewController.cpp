/*
 * Sets up one tree model and its view for two uses, a list of a folder's contents or a tree of
 * folders, and passes the calls of the window on to them. An instance starts as a list;
 * showFoldersOnly() switches it, and reloadRootContents() then follows the mode the model reports.
 * Requests by the user leave as signals, and a double-clicked folder is not opened here: the
 * receiver has to call reloadRootContents(). Folder sizes are optional and reach the rows later,
 * by a signal.
 */
#include "restore/QRNeoTreeViewController.h"

#include "app/browserkit/BrowserPaths.h"
#include "app/browserkit/SnapshotTreeModel.h"
#include "restore/QRFolderSizes.h"
#include "restore/QRNeoOutlineView.h"

#include <QHeaderView>
#include <QVBoxLayout>

namespace {

SnapshotTreeModel::Options treeOptions(QRFolderSizes* sizes)
{
    SnapshotTreeModel::Options options;
    options.rootTitle = QRNeoTreeViewController::kRootTitle;
    options.versionsText = [](const BrowserItem&) { return QRNeoTreeViewController::kVersionsNumber; };
    // The function keeps the plain pointer, so the sizes object has to live as long as the model
    // may ask it. Without one the option stays unset.
    if (sizes)
        options.folderSize = [sizes](const QString& folder) { return sizes->sizeOfFolder(folder); };
    return options;
}

} // namespace

QRNeoTreeViewController::QRNeoTreeViewController(BrowserIconSource* icons, QRFolderSizes* sizes, QWidget* parent)
    : QWidget(parent), m_sizes(sizes), m_model(new SnapshotTreeModel(treeOptions(sizes), icons, this)), m_view(nullptr)
{
    m_model->setNamesEditable(false);
    m_model->showSnapshotRoot();
    m_view = new QRNeoOutlineView(m_model, this);
    // The name takes what the size, date and versions leave.
    QHeaderView* header = m_view->header();
    // A tree view's header stretches its last section by default, which would compete with the
    // name column for the free width.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // This has to follow the call for all sections, which would overwrite the mode of this one
    // column.
    header->setSectionResizeMode(SnapshotTreeModel::NameColumn, QHeaderView::Stretch);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    connect(m_view, &SnapshotTreeView::folderRequested, this, &QRNeoTreeViewController::rootPathChanged);
    connect(m_view, &SnapshotTreeView::menuRequested, this, &QRNeoTreeViewController::menuRequested);
    connect(m_view, &QRNeoOutlineView::versionsRequested, this, &QRNeoTreeViewController::versionsRequested);
    // A size may be computed after its row was drawn, so the model is told to refresh when one
    // arrives.
    if (m_sizes)
        connect(m_sizes, &QRFolderSizes::arrived, m_model, &SnapshotTreeModel::refreshSizes);
}

void QRNeoTreeViewController::setCurrentSnapshot(std::shared_ptr<const DirSnapshot> snapshot)
{
    m_model->setSnapshot(std::move(snapshot));
}

void QRNeoTreeViewController::showFoldersOnly()
{
    m_view->configureAsFolderTree();
    // Deep folders scroll sideways rather than losing their names in a narrow pane.
    m_view->header()->setSectionResizeMode(SnapshotTreeModel::NameColumn, QHeaderView::ResizeToContents);
    showBackupOpen();
}

void QRNeoTreeViewController::showBackupOpen()
{
    // An index without a parent is at the top level, so row 0 is the backup's own row in the
    // folder tree.
    m_view->expand(m_model->index(0, SnapshotTreeModel::NameColumn));
}

bool QRNeoTreeViewController::isFolderTree() const
{
    return m_model->isFolderTree();
}

// In the folder tree the path does not change the root: the whole tree is built anew and its top
// row opened. In the list, "/" and no path both show the backup's root, and another path such as
// "/Users" becomes the root itself.
void QRNeoTreeViewController::reloadRootContents(const std::optional<QString>& path)
{
    // Requests still waiting belong to the rows about to go. They are dropped before the reload,
    // so that those made for the new rows are kept.
    if (m_sizes)
        m_sizes->forgetPending();
    m_rootPath = path;
    if (isFolderTree()) {
        m_model->configureAsFolderTree();
        showBackupOpen();
    } else if (!path || *path == browserkit::paths::kRoot)
        m_model->showSnapshotRoot();
    else
        m_model->showRootPath(*path);
}

void QRNeoTreeViewController::setShowHiddenFiles(bool show)
{
    m_model->setShowHiddenFiles(show);
}

bool QRNeoTreeViewController::selectPath(const QString& path)
{
    return m_view->selectPath(path);
}

QStringList QRNeoTreeViewController::selectedPaths() const
{
    QStringList paths = m_view->selectedPaths();
    // Rows that stand for no path give an empty string, which is left out of the result.
    paths.removeAll(QString());
    return paths;
}

void QRNeoTreeViewController::reloadParentOfPath(const QString& path)
{
    // A path without a parent has no folder to list anew, so nothing happens.
    if (const std::optional<QString> folder = browserkit::paths::parentOf(path))
        reloadFolderAtPath(*folder);
}

void QRNeoTreeViewController::reloadFolderAtPath(const QString& folder)
{
    m_model->reloadFolderAtPath(folder);
}

void QRNeoTreeViewController::removeEntityAtPath(const QString& path)
{
    m_model->removeEntityAtPath(path);
}

void QRNeoTreeViewController::moveEntityAtPath(const QString& oldPath, const QString& newPath)
{
    m_model->moveEntity(oldPath, newPath);
}
