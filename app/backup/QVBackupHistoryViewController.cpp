#include "app/backup/QVBackupHistoryViewController.h"

#include "app/backup/BackupHistoryModel.h"
#include "app/coordinator/QVNeoFileSizeFormatter.h"
#include "core/history/BackupSet.h"

#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>

namespace {
constexpr int kSizeFractionDigits = 2;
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
    m_historyView->setTextElideMode(Qt::ElideMiddle);
    m_historyView->setWordWrap(false);
    m_historyView->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_historyView->horizontalHeader()->setStretchLastSection(true);
    // The store's order (oldest first) until the user picks a column.
    m_historyView->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_historyView->setSortingEnabled(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_historyView);
    reload();
}

void QVBackupHistoryViewController::reload()
{
    QList<BackupSetData> backups;
    for (const BackupSetRef& backup : BackupSet::getAllBackups())
        if (backup)
            backups.append(backup->asData());
    m_model->setBackups(std::move(backups));
}
