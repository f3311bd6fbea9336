/*
 * Joins a folder model and an icon view into one widget and passes calls on to whichever of them
 * holds the answer. Content and the current path belong to the model, selection and name editing
 * to the view. Requests made in the view go out as signals, and the owner responds by calling back
 * in, for instance with loadPath().
 */
#include "app/browser/QSNeoBrowseViewController.h"

#include "app/browser/QSNeoTreeViewController.h"
#include "app/browserkit/FolderIconModel.h"
#include "app/browserkit/IconBrowserView.h"

#include <QVBoxLayout>

// The model is declared before the view because the view is built on it. Trash path, drag format
// and root title come from QSNeoTreeViewController, so the grid and the tree use the same values
// and must change together.
QSNeoBrowseViewController::QSNeoBrowseViewController(std::shared_ptr<const DirSnapshot> snapshot,
                                                     BrowserIconSource* icons,
                                                     std::function<QList<QUrl>(const QStringList&)> dragOutUrls,
                                                     int iconSize, QWidget* parent)
    : QWidget(parent),
      m_model(new FolderIconModel(
          {QSNeoTreeViewController::kTrashPath, QSNeoTreeViewController::kDragFormat, std::move(dragOutUrls)}, icons,
          this)),
      m_view(new IconBrowserView(m_model, QSNeoTreeViewController::kRootTitle, this))
{
    m_model->setSnapshot(std::move(snapshot));
    m_view->setIconSize(iconSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // Asking for a folder does not load it here. The signal goes to the owner, and the grid stays
    // where it is until loadPath() is called.
    connect(m_view, &IconBrowserView::folderRequested, this, &QSNeoBrowseViewController::rootPathChanged);
    connect(m_view, &IconBrowserView::openRequested, this, &QSNeoBrowseViewController::openRequested);
    connect(m_view, &IconBrowserView::iconSizeChosen, this, &QSNeoBrowseViewController::iconSizeChosen);
    connect(m_view, &IconBrowserView::menuRequested, this, &QSNeoBrowseViewController::menuRequested);
}

void QSNeoBrowseViewController::setCurrentSnapshot(std::shared_ptr<const DirSnapshot> snapshot)
{
    // Replaces the model's snapshot without calling loadPath() or touching the view.
    m_model->setSnapshot(std::move(snapshot));
}

void QSNeoBrowseViewController::loadPath(const std::optional<QString>& path)
{
    // The model gets the path before the view is told to show it, so the view does not turn to a
    // folder its model has yet to load.
    m_model->loadPath(path);
    m_view->showPath(path);
}

std::optional<QString> QSNeoBrowseViewController::currentPath() const
{
    // Read from the model on each call; keeping no second copy here means the two cannot disagree.
    return m_model->currentPath();
}

void QSNeoBrowseViewController::clearModel()
{
    m_model->clear();
}

bool QSNeoBrowseViewController::rename()
{
    return m_view->rename();
}

QStringList QSNeoBrowseViewController::selectedPaths() const
{
    return m_view->selectedPaths();
}

void QSNeoBrowseViewController::addItemAtPath(const QString& path, const BrowserItem& item)
{
    // Like the other item updates below, this goes to the model alone; neither the view nor the
    // snapshot is called from here.
    m_model->addItemAtPath(path, item);
}

void QSNeoBrowseViewController::removeItemAtPath(const QString& path)
{
    m_model->removeItemAtPath(path);
}

void QSNeoBrowseViewController::renameItemAtPath(const QString& oldPath, const QString& newPath,
                                                 const std::optional<BrowserItem>& moved)
{
    // The optional item is handed on as given, including when it is empty.
    m_model->renameItemAtPath(oldPath, newPath, moved);
}

void QSNeoBrowseViewController::updateItemAtPath(const QString& path, const BrowserItem& item)
{
    m_model->updateItemAtPath(path, item);
}

void QSNeoBrowseViewController::refreshItemAtPath(const QString& path)
{
    m_model->refreshItemAtPath(path);
}

void QSNeoBrowseViewController::restoreName(const QString& path)
{
    m_model->restoreName(path);
}
