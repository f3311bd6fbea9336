/*
 * Shows the versions of one file in a table and turns the selected rows into the values a restore
 * request needs. setVersions() fills the model and explains an empty list in the text beside the
 * back button; selectedVersions() reads the same model through the table's selection. Going back
 * is left to the receiver of backRequested.
 */
#include "restore/QRNeoVersionsViewController.h"

#include "restore/QRVersionsModel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

constexpr int kRowHeight = 28;

} // namespace

QRNeoVersionsViewController::QRNeoVersionsViewController(QWidget* parent)
    : QWidget(parent), m_model(new QRVersionsModel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout();
    m_backButton = new QPushButton(tr("Back to the Files"), this);
    top->addWidget(m_backButton);
    m_emptyText = new QLabel(this);
    top->addWidget(m_emptyText, 1);
    layout->addLayout(top);

    m_tableView = new QTableView(this);
    m_tableView->setModel(m_model);
    m_tableView->setAccessibleName(tr("Versions"));
    // selectedRows() reports a row only if all its cells are selected, so selectedVersions()
    // depends on whole rows being chosen.
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->verticalHeader()->hide();
    // The height of the rows comes from the vertical header even while that is hidden.
    m_tableView->verticalHeader()->setDefaultSectionSize(kRowHeight);
    m_tableView->horizontalHeader()->setSectionResizeMode(QRVersionsModel::PathColumn, QHeaderView::Stretch);
    layout->addWidget(m_tableView, 1);

    connect(m_backButton, &QPushButton::clicked, this, &QRNeoVersionsViewController::backRequested);
}

void QRNeoVersionsViewController::setVersions(const QString& filePath, const QVariantList& elements)
{
    m_model->setVersions(filePath, elements);
    // The text names just the last part of the path, "a.txt" for "/Users/a.txt". It is emptied
    // when there are versions, so a message about an earlier file does not remain.
    m_emptyText->setText(elements.isEmpty() ? tr("The backup holds no older versions of %1.")
                                                  .arg(filePath.section(u'/', -1))
                                            : QString());
}

QString QRNeoVersionsViewController::versionsForFilepath() const { return m_model->versionsForFilepath(); }

std::vector<restorerequests::SelectedVersion> QRNeoVersionsViewController::selectedVersions() const
{
    QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    // The selection model does not promise the order of the table, and rows may have been picked
    // in any sequence. Sorting by row gives callers the versions from top to bottom.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<restorerequests::SelectedVersion> selected;
    for (const QModelIndex& row : std::as_const(rows)) {
        const QVariantMap element = m_model->element(row.row());
        const QString versionPath = element.value(QRVersionsModel::kVersionPathKey).toString();
        // A row without a version path cannot be requested and is skipped, so the result may be
        // shorter than the selection, or empty.
        if (!versionPath.isEmpty())
            selected.push_back({versionPath, element.value(QRVersionsModel::kTimestampKey).toString()});
    }
    return selected;
}
