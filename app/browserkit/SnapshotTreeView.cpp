/*
 * Shows a snapshot tree model as either a multi-column list or a single-column folder tree, and
 * turns user gestures into signals that carry paths. The constructor prepares the list form, and
 * configureAsFolderTree() then switches that setup to the folder form. Rows are translated to and
 * from paths by the model, so callers deal only in paths. A flag raised during selectPath() keeps
 * a selection made by code from being reported as the user's choice.
 */
#include "app/browserkit/SnapshotTreeView.h"

#include "app/browserkit/BrowserHeaderView.h"
#include "app/browserkit/BrowserNameDelegate.h"
#include "app/browserkit/BrowserSelection.h"
#include "app/browserkit/SnapshotTreeModel.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QScopedValueRollback>

#include <algorithm>

namespace {
constexpr int kRowIconSize = 24;
constexpr int kNameColumnWidth = 320;
constexpr int kSizeColumnWidth = 90;
} // namespace

SnapshotTreeView::SnapshotTreeView(SnapshotTreeModel* model, QWidget* parent)
    : QTreeView(parent), m_model(model)
{
    setHeader(new BrowserHeaderView(this));
    // Must come before sorting is enabled, which sorts at once by the header's indicator: section
    // -1 means no column, while the default of 0 would sort by name.
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    setModel(m_model);
    setItemDelegateForColumn(SnapshotTreeModel::NameColumn, new BrowserNameDelegate(this));
    setIconSize({kRowIconSize, kRowIconSize});
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    // A double click already emits a request, so it must not also toggle the branch.
    setExpandsOnDoubleClick(false);
    if (m_model->offersDragAndDrop()) {
        setDragEnabled(true);
        setAcceptDrops(true);
        setDropIndicatorShown(true);
        setDragDropMode(QAbstractItemView::DragDrop);
        setDefaultDropAction(Qt::CopyAction);
    }
    setSortingEnabled(true);
    // Sections exist only once the model is set, so the widths come after setModel().
    header()->resizeSection(SnapshotTreeModel::NameColumn, kNameColumnWidth);
    header()->resizeSection(SnapshotTreeModel::SizeColumn, kSizeColumnWidth);
    header()->setSectionResizeMode(SnapshotTreeModel::DateColumn, QHeaderView::Stretch);
    connect(this, &QTreeView::doubleClicked, this, &SnapshotTreeView::onDoubleClicked);
}

// Call at most once per view: each further call connects the handler again, and one click would
// then emit folderRequested() several times.
void SnapshotTreeView::configureAsFolderTree()
{
    m_folderTree = true;
    m_model->configureAsFolderTree();
    m_model->setNamesEditable(false);
    setSortingEnabled(false);
    setHeaderHidden(true);
    setColumnHidden(SnapshotTreeModel::SizeColumn, true);
    setColumnHidden(SnapshotTreeModel::DateColumn, true);
    setColumnHidden(SnapshotTreeModel::VersionsColumn, true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(m_model->offersDragAndDrop() ? QAbstractItemView::DropOnly : QAbstractItemView::NoDragDrop);
    header()->setSectionResizeMode(SnapshotTreeModel::NameColumn, QHeaderView::Stretch);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        // Reports only moves by the user to a folder row, not those from selectPath() or from the
        // model rearranging its rows.
        if (!m_selecting && !m_model->isChanging() && m_model->isFolderAt(current))
            emit folderRequested(m_model->pathAt(current));
    });
}

QStringList SnapshotTreeView::selectedPaths() const
{
    QModelIndexList rows = selectionModel()->selectedRows(SnapshotTreeModel::NameColumn);
    // The selection model promises no useful order, so rows are sorted by their position on
    // screen, top first.
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex& a, const QModelIndex& b) {
        return visualRect(a).top() < visualRect(b).top();
    });
    QStringList paths;
    for (const QModelIndex& index : std::as_const(rows))
        paths << m_model->pathAt(index);
    return paths;
}

bool SnapshotTreeView::selectPath(const QString& path)
{
    const QModelIndex index = m_model->indexForPath(path);
    if (!index.isValid())
        return false;
    for (QModelIndex above = index.parent(); above.isValid(); above = above.parent())
        expand(above);
    // Stays set until return, covering the currentRowChanged signal that setCurrentIndex() emits
    // synchronously.
    const QScopedValueRollback quiet(m_selecting, true);
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
    return true;
}

bool SnapshotTreeView::beginRename()
{
    const QModelIndexList rows = selectionModel()->selectedRows(SnapshotTreeModel::NameColumn);
    // Needs exactly one selected row with an editable name; with none or several, nothing changes.
    if (rows.size() != 1 || !(m_model->flags(rows.first()) & Qt::ItemIsEditable))
        return false;
    setFocus();
    setCurrentIndex(rows.first());
    edit(rows.first());
    return true;
}

void SnapshotTreeView::onDoubleClicked(const QModelIndex& index)
{
    const QString path = m_model->pathAt(index);
    if (path.isEmpty())
        return;
    if (m_model->isFolderAt(index))
        emit folderRequested(path);
    else if (!m_folderTree)
        emit openRequested(path);
}

void SnapshotTreeView::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_folderTree)
        return;
    const QModelIndex clicked = indexAt(event->pos());
    // Adjusts the selection first, because selectedPaths() reads it next; a click on empty space
    // sends an empty list.
    browserkit::selection::selectForContextMenu(*selectionModel(), clicked, event->modifiers());
    emit menuRequested(clicked.isValid() ? selectedPaths() : QStringList(), event->globalPos());
}

void SnapshotTreeView::keyPressEvent(QKeyEvent* event)
{
    // Swallows both Enter keys, so neither the base class nor a parent widget acts on them.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}
