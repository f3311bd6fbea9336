#include "app/backup/QVBackupHistoryViewController.h"

#include "app/backup/BackupHistoryModel.h"
#include "core/util/QVNeoFileSizeFormatter.h"
#include "core/history/BackupSet.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>

namespace {
constexpr int kSizeFractionDigits = 2;
constexpr int kNarrowestColumn = 40;
constexpr int kCellPadding = 12;
}

QVBackupHistoryViewController::QVBackupHistoryViewController(QWidget* parent) : QWidget(parent)
{
    // Sessions show their sizes in decimal units, unlike the upload list.
    auto formatter = std::make_shared<QVNeoFileSizeFormatter>();
    formatter->setUseBaseTenUnits(true);
    formatter->setMaximumFractionDigits(kSizeFractionDigits);
    m_model = new BackupHistoryModel([formatter](double bytes) { return formatter->stringFromNumber(bytes); }, this);
    m_sorted = new QSortFilterProxyModel(this);
    m_sorted->setSourceModel(m_model);
    m_sorted->setSortRole(BackupHistoryModel::SortRole);

    m_historyView = new QTableView(this);
    m_historyView->setObjectName(QStringLiteral("historyView"));
    m_historyView->setModel(m_sorted);
    m_historyView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_historyView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_historyView->setAlternatingRowColors(true);
    m_historyView->verticalHeader()->hide();
    m_historyView->horizontalHeader()->setSectionsMovable(true);
    // The end of a folder's path names it best.
    m_historyView->setTextElideMode(Qt::ElideLeft);
    m_historyView->setWordWrap(false);
    // The figures and the date take what they need; the folder takes the rest
    // of the width, shortened in the middle (its tooltip holds all of it), so
    // no column is cut at the window's edge.
    QHeaderView* header = m_historyView->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(BackupHistoryModel::PathCellID, QHeaderView::Stretch);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(kNarrowestColumn);
    connect(m_model, &QAbstractItemModel::modelReset, this, &QVBackupHistoryViewController::fitColumns);
    // The store's order (oldest first) until the user picks a column.
    m_historyView->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_historyView->setSortingEnabled(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_historyView);
    reload();
}

// Each figure column is as wide as its widest cell or its title (without the
// room a sort arrow would take, which made the titles set the widths).
void QVBackupHistoryViewController::fitColumns()
{
    QHeaderView* header = m_historyView->horizontalHeader();
    const QFontMetrics titles(header->font());
    const QFontMetrics cells(m_historyView->font());
    for (int column = 0; column < BackupHistoryModel::ColumnCount; ++column) {
        if (column == BackupHistoryModel::PathCellID)
            continue;
        int width = titles.horizontalAdvance(m_model->headerData(column, Qt::Horizontal).toString());
        for (int row = 0; row < m_model->rowCount(); ++row)
            width = qMax(width, cells.horizontalAdvance(m_model->index(row, column).data().toString()));
        header->resizeSection(column, width + kCellPadding);
    }
}

void QVBackupHistoryViewController::reload()
{
    QList<BackupSetData> backups;
    for (const BackupSetRef& backup : BackupSet::getAllBackups())
        if (backup)
            backups.append(backup->asData());
    m_model->setBackups(std::move(backups));
}
