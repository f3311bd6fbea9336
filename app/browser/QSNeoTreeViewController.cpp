/*
 * Joins the kit's tree model and tree view in one widget and forwards calls to whichever of them
 * does the work. Snapshots, the root path and changes to entities go to the model, which the view
 * displays; selection, renaming and the folder-tree setup go to the view. Requests made in the
 * view leave as this widget's own signals, for its user to act on.
 */
#include "app/browser/QSNeoTreeViewController.h"

#include "app/browserkit/SnapshotTreeModel.h"
#include "app/browserkit/SnapshotTreeView.h"

#include <QVBoxLayout>

QSNeoTreeViewController::QSNeoTreeViewController(std::shared_ptr<const DirSnapshot> snapshot, BrowserIconSource* icons,
                                                 std::function<QList<QUrl>(const QStringList&)> dragOutUrls,
                                                 QWidget* parent)
    : QWidget(parent),
      m_model(new SnapshotTreeModel({kRootTitle, kTrashPath, kDragFormat, std::move(dragOutUrls), {}, {}}, icons, this)),
      m_view(nullptr)
{
    // The model gets its snapshot and root before the view is built on it, so the view starts out
    // with a filled model.
    m_model->setSnapshot(std::move(snapshot));
    m_model->showRootPath(QStringLiteral("/"));
    m_view = new SnapshotTreeView(m_model, this);
    auto* layout = new QVBoxLayout(this);
    // Without margins the tree fills the whole widget.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // A requested folder is merely announced here; the root moves when showRootPath() is called in
    // turn.
    connect(m_view, &SnapshotTreeView::folderRequested, this, &QSNeoTreeViewController::rootPathChanged);
    connect(m_view, &SnapshotTreeView::openRequested, this, &QSNeoTreeViewController::openRequested);
    connect(m_view, &SnapshotTreeView::menuRequested, this, &QSNeoTreeViewController::menuRequested);
}

void QSNeoTreeViewController::setCurrentSnapshot(std::shared_ptr<const DirSnapshot> snapshot)
{
    // The root path is not set again here; a caller that wants another root calls showRootPath()
    // as well.
    m_model->setSnapshot(std::move(snapshot));
}

void QSNeoTreeViewController::configureAsFolderTree()
{
    // Only the view is told; the model was given the same settings as for the list tree.
    m_view->configureAsFolderTree();
}

void QSNeoTreeViewController::showRootPath(const QString& path)
{
    m_model->showRootPath(path);
}

bool QSNeoTreeViewController::entityForPath(const QString& path)
{
    // The result is the view's own answer, so callers can tell whether the path could be selected.
    return m_view->selectPath(path);
}

bool QSNeoTreeViewController::beginRename()
{
    return m_view->beginRename();
}

QStringList QSNeoTreeViewController::selectedPaths() const
{
    return m_view->selectedPaths();
}

void QSNeoTreeViewController::insertEntityAtPath(const QString& path, const std::optional<BrowserItem>& item)
{
    // An empty item is passed on as it is, leaving that case to the model.
    m_model->insertEntityAtPath(path, item);
}

void QSNeoTreeViewController::updateEntityAtPath(const QString& path, const std::optional<BrowserItem>& item)
{
    m_model->updateEntityAtPath(path, item);
}

void QSNeoTreeViewController::reloadFolderAtPath(const QString& path)
{
    m_model->reloadFolderAtPath(path);
}

void QSNeoTreeViewController::removeEntityAtPath(const QString& path)
{
    m_model->removeEntityAtPath(path);
}

void QSNeoTreeViewController::moveEntity(const QString& oldPath, const QString& newPath)
{
    m_model->moveEntity(oldPath, newPath);
}

void QSNeoTreeViewController::refreshPath(const QString& path)
{
    m_model->refreshPath(path);
}

void QSNeoTreeViewController::restoreTitle(const QString& path)
{
    m_model->restoreTitle(path);
}
