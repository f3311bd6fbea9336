/*
 * Combines a path bar, a size control and an icon grid over one model, and turns clicks in them
 * into requests to the owner. Nothing here changes the shown folder: activating a folder or
 * clicking the path only emits folderRequested, and showPath() updates the path bar alone. A size
 * from the slider or from setIconSize() ends in applyIconSize(), which keeps delegate, model and
 * grid on the same value.
 */
#include "app/browserkit/IconBrowserView.h"

#include "app/browserkit/BreadcrumbBar.h"
#include "app/browserkit/BrowserSelection.h"
#include "app/browserkit/FolderIconModel.h"
#include "app/browserkit/IconItemDelegate.h"
#include "app/browserkit/IconSizeControl.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kGridSpacing = 8;
} // namespace

IconGridView::IconGridView(QWidget* parent) : QListView(parent)
{
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setSpacing(kGridSpacing);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    // setMovement(Static) switches dragging off in QListView, so dragging has to be enabled after
    // that call.
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setWordWrap(true);
}

QStringList IconGridView::selectedPaths() const
{
    QModelIndexList rows = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    // The selection model promises no row order, so the indexes are sorted to give the paths in
    // the order seen in the grid.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList paths;
    for (const QModelIndex& index : std::as_const(rows))
        paths << index.data(FolderIconModel::PathRole).toString();
    return paths;
}

void IconGridView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex clicked = indexAt(event->pos());
    if (!clicked.isValid()) {
        emit menuRequested({}, event->globalPos());
        return;
    }
    // The selection is settled first, because the menu is asked for with whatever selectedPaths()
    // returns afterwards.
    browserkit::selection::selectForContextMenu(*selectionModel(), clicked, event->modifiers());
    emit menuRequested(selectedPaths(), event->globalPos());
}

IconBrowserView::IconBrowserView(FolderIconModel* model, const QString& rootTitle, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_delegate(new IconItemDelegate(this)),
      m_breadcrumb(new BreadcrumbBar(rootTitle, this)),
      m_grid(new IconGridView(this)),
      m_size(new IconSizeControl(this)),
      m_topRow(new QHBoxLayout)
{
    m_grid->setModel(m_model);
    m_grid->setItemDelegate(m_delegate);
    if (!m_model->offersDragAndDrop())
        m_grid->setDragDropMode(QAbstractItemView::NoDragDrop);

    m_topRow->addWidget(m_breadcrumb, 1);
    m_topRow->addWidget(m_size);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_topRow);
    layout->addWidget(m_grid, 1);

    connect(m_breadcrumb, &BreadcrumbBar::folderClicked, this, &IconBrowserView::folderRequested);
    connect(m_grid, &QAbstractItemView::activated, this, &IconBrowserView::activate);
    connect(m_grid, &IconGridView::menuRequested, this, &IconBrowserView::menuRequested);
    connect(m_size, &IconSizeControl::sizeChosen, this, [this](int size) {
        applyIconSize(size);
        emit iconSizeChosen(size);
    });
}

void IconBrowserView::addLeadingControl(QWidget* control)
{
    // Controls keep the order in which they were added: the first goes to index 0, the second to
    // index 1, and the path bar moves right.
    m_topRow->insertWidget(m_leadingControls++, control);
}

void IconBrowserView::setIconSize(int size)
{
    // The control returns the size bounded to its range, so 300 is applied as 256. iconSizeChosen
    // is not emitted on this way; it reports the user's choice.
    applyIconSize(m_size->setSize(size));
}

int IconBrowserView::iconSize() const
{
    return m_delegate->iconSize();
}

void IconBrowserView::applyIconSize(int size)
{
    // The delegate comes first, since cellSize() below is computed from its icon size; 128 gives a
    // cell 140 wide.
    m_delegate->setIconSize(size);
    m_model->setIconSize(size);
    m_grid->setIconSize({size, size});
    m_grid->setGridSize(m_delegate->cellSize());
}

void IconBrowserView::showPath(const std::optional<QString>& path)
{
    m_breadcrumb->setPath(path);
}

bool IconBrowserView::rename()
{
    const QModelIndexList selected = m_grid->selectionModel()->selectedIndexes();
    // The model's flags decide whether a name can be edited, so rename() and the edit key follow
    // one rule.
    if (selected.size() != 1 || !(m_model->flags(selected.first()) & Qt::ItemIsEditable))
        return false;
    m_grid->setFocus();
    m_grid->setCurrentIndex(selected.first());
    m_grid->edit(selected.first());
    return true;
}

void IconBrowserView::activate(const QModelIndex& index)
{
    const QString path = index.data(FolderIconModel::PathRole).toString();
    if (path.isEmpty())
        return;
    if (index.data(FolderIconModel::IsFolderRole).toBool())
        emit folderRequested(path);
    else
        emit openRequested(path);
}
