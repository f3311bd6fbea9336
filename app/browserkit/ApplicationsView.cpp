/*
 * Shows the applications view as two stacked pages: a grid of groups with a loading bar, and a
 * list of one group's files. follow() feeds the results of an analysis into the grid, and
 * openGroup() copies the chosen group's files into the detail model and turns the page. While
 * loading, the grid page is shown and no group opens. Opening files, menus and chosen icon sizes
 * leave as signals for the owner to act on.
 */
#include "app/browserkit/ApplicationsView.h"

#include "app/browserkit/ApplicationAnalysis.h"
#include "app/browserkit/ApplicationModels.h"
#include "app/browserkit/BrowserHeaderView.h"
#include "app/browserkit/BrowserNameDelegate.h"
#include "app/browserkit/BrowserSelection.h"
#include "app/browserkit/IconItemDelegate.h"
#include "app/browserkit/IconSizeControl.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {
constexpr int kGridSpacing = 8;
constexpr int kTitleIconSize = 22;
constexpr int kMinimumColumnWidth = 60;

// The detail list's right-click rule, as the other browsers'.
class DetailList : public QTreeView {
public:
    using QTreeView::QTreeView;
    std::function<void(const QPoint&)> onMenu;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        // A click beside the rows opens no menu and leaves the selection as it was.
        const QModelIndex clicked = indexAt(event->pos());
        if (!clicked.isValid())
            return;
        // The selection is settled before the menu is asked for, because the handler reads the
        // selected paths.
        browserkit::selection::selectForContextMenu(*selectionModel(), clicked, event->modifiers());
        if (onMenu)
            onMenu(event->globalPos());
    }
};
} // namespace

ApplicationsView::ApplicationsView(ApplicationDetailModel* detailModel, QWidget* parent)
    : QStackedWidget(parent), m_gridModel(new ApplicationGridModel(this)), m_detailModel(detailModel)
{
    // The order fixes the page numbers used further down: 0 is the grid, 1 the detail list. Both
    // pages must exist before setLoading(), which uses the grid page's widgets.
    addWidget(buildGridPage());
    addWidget(buildDetailPage());
    setLoading(false);
}

QWidget* ApplicationsView::buildGridPage()
{
    auto* page = new QWidget(this);
    m_delegate = new IconItemDelegate(page);
    m_grid = new QListView(page);
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setMovement(QListView::Static);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setUniformItemSizes(true);
    m_grid->setSpacing(kGridSpacing);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setModel(m_gridModel);
    m_grid->setItemDelegate(m_delegate);
    connect(m_grid, &QAbstractItemView::activated, this, [this](const QModelIndex& index) { openGroup(index.row()); });

    m_loadingLabel = new QLabel(tr("Loading Data..."), page);
    m_progress = new QProgressBar(page);
    m_size = new IconSizeControl(page);
    // A size picked by the user is applied and announced; setIconSize() applies one without
    // emitting iconSizeChosen() itself.
    connect(m_size, &IconSizeControl::sizeChosen, this, [this](int size) {
        applyIconSize(size);
        emit iconSizeChosen(size);
    });

    auto* top = new QHBoxLayout;
    top->addWidget(m_loadingLabel);
    top->addWidget(m_progress, 1);
    top->addStretch(0);
    top->addWidget(m_size);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(m_grid, 1);
    return page;
}

QWidget* ApplicationsView::buildDetailPage()
{
    auto* page = new QWidget(this);
    auto* back = new QToolButton(page);
    back->setText(tr("‹ Applications"));
    back->setAutoRaise(true);
    connect(back, &QToolButton::clicked, this, &ApplicationsView::showGrid);
    m_title = new QToolButton(page);
    m_title->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_title->setIconSize({kTitleIconSize, kTitleIconSize});
    m_title->setAutoRaise(true);

    auto* list = new DetailList(page);
    list->onMenu = [this](const QPoint& at) { emit menuRequested(selectedDetailPaths(), at); };
    m_detailList = list;
    // The header is replaced first, since the later header() calls would otherwise set up the one
    // that is thrown away.
    m_detailList->setHeader(new BrowserHeaderView(m_detailList));
    // The model must be in place before the column settings below, as the header has no sections
    // until then.
    m_detailList->setModel(m_detailModel);
    m_detailList->setRootIsDecorated(false);
    m_detailList->setUniformRowHeights(true);
    m_detailList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // selectedRows() reports only rows selected across all columns, and both beginRename() and
    // selectedDetailPaths() rely on it.
    m_detailList->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Only the edit key starts a rename, since a double click opens the file.
    m_detailList->setEditTriggers(QAbstractItemView::EditKeyPressed);
    m_detailList->setItemDelegateForColumn(ApplicationDetailModel::FilenameColumn, new BrowserNameDelegate(m_detailList));
    // Enabling sorting sorts at once by the indicated column. With -1 the model's sort() returns
    // early, and the files keep their order by name.
    m_detailList->header()->setSortIndicator(-1, Qt::AscendingOrder);
    m_detailList->setSortingEnabled(true);
    // This sets the mode of all columns, so the exceptions for single columns have to follow it.
    m_detailList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The name and the folder share what the other columns leave; a long folder is elided, never the name alone.
    m_detailList->header()->setSectionResizeMode(ApplicationDetailModel::FilenameColumn, QHeaderView::Stretch);
    m_detailList->header()->setSectionResizeMode(ApplicationDetailModel::PathColumn, QHeaderView::Stretch);
    // A tree view stretches its last column by default, which would take room from the name and
    // the folder.
    m_detailList->header()->setStretchLastSection(false);
    m_detailList->header()->setMinimumSectionSize(kMinimumColumnWidth);
    connect(m_detailList, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        emit openRequested(index.data(ApplicationDetailModel::PathRole).toString());
    });

    auto* top = new QHBoxLayout;
    top->addWidget(back);
    top->addStretch(1);
    top->addWidget(m_title);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(m_detailList, 1);
    return page;
}

void ApplicationsView::follow(ApplicationAnalysis* analysis)
{
    connect(analysis, &ApplicationAnalysis::progressed, this, &ApplicationsView::setProgress);
    connect(analysis, &ApplicationAnalysis::finished, this,
            [this](const std::vector<browserkit::applications::Group>& groups) {
                // The groups go in before loading ends, so the grid is already filled when groups
                // can be opened again. Only the end of loading is handled here; turning it on is
                // left to the caller.
                setGroups(groups);
                setLoading(false);
            });
}

void ApplicationsView::setLoading(bool loading)
{
    m_loadingLabel->setVisible(loading);
    m_progress->setVisible(loading);
    if (loading) {
        showGrid();
        // An empty range makes the bar show a busy state until the first progress report brings a
        // total.
        m_progress->setRange(0, 0);
    }
}

bool ApplicationsView::isLoading() const
{
    // Asks whether the bar was hidden explicitly. Its visibility would also be false while the
    // whole view or the grid page is not on screen.
    return !m_progress->isHidden();
}

void ApplicationsView::setProgress(qsizetype done, qsizetype total)
{
    // The bar counts in int, so larger numbers are capped: 3000000000 files would show as
    // 2147483647.
    m_progress->setRange(0, int(std::min<qsizetype>(total, std::numeric_limits<int>::max())));
    m_progress->setValue(int(std::min<qsizetype>(done, std::numeric_limits<int>::max())));
}

void ApplicationsView::setGroups(std::vector<browserkit::applications::Group> groups)
{
    m_gridModel->setGroups(std::move(groups));
}

void ApplicationsView::setIconSize(int size)
{
    // The size that the control gives back is applied, which need not be the one asked for.
    applyIconSize(m_size->setSize(size));
}

void ApplicationsView::applyIconSize(int size)
{
    // The delegate gets the size first, because the grid's cell size is read from it two lines
    // below.
    m_delegate->setIconSize(size);
    m_grid->setIconSize({size, size});
    m_grid->setGridSize(m_delegate->cellSize());
}

void ApplicationsView::showGrid()
{
    setCurrentIndex(0);
}

bool ApplicationsView::openGroup(int row)
{
    // Refused while loading, when the grid may still hold the groups of the previous folder, and
    // for a row outside the groups.
    if (isLoading() || row < 0 || row >= int(m_gridModel->groups().size()))
        return false;
    const browserkit::applications::Group& group = m_gridModel->groups()[size_t(row)];
    m_title->setText(tr(" %1 files").arg(group.application.name));
    m_title->setIcon(ApplicationGridModel::iconOf(group.application));
    // The model takes a copy, so later renames and removals in the list do not alter the group
    // held by the grid.
    m_detailModel->setFiles(group.files);
    setCurrentIndex(1);
    return true;
}

bool ApplicationsView::isDetailShown() const
{
    return currentIndex() == 1;
}

bool ApplicationsView::beginRename()
{
    const QModelIndexList rows = m_detailList->selectionModel()->selectedRows(ApplicationDetailModel::FilenameColumn);
    // One editor serves one name, so nothing happens with several rows selected or none, or while
    // the grid is shown.
    if (!isDetailShown() || rows.size() != 1)
        return false;
    m_detailList->setFocus();
    // Making the row current first keeps the keyboard position on the file being renamed.
    m_detailList->setCurrentIndex(rows.first());
    m_detailList->edit(rows.first());
    return true;
}

QStringList ApplicationsView::selectedDetailPaths() const
{
    QModelIndexList rows = m_detailList->selectionModel()->selectedRows(ApplicationDetailModel::FilenameColumn);
    // The selection lists rows in the order of its ranges, not from top to bottom. If row 5 was
    // picked before row 2, sorting still puts the path of row 2 first.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList paths;
    for (const QModelIndex& row : std::as_const(rows))
        paths << row.data(ApplicationDetailModel::PathRole).toString();
    return paths;
}
