/*
 * Confirms the deletion of a list of files and then passes them to the deleter one at a time.
 * setFiles() reduces the given selection to the files that may be deleted, and both the table and
 * the count in the text are built from that reduced list. Delete is enabled while the list has
 * entries and the box is ticked, and actionDeleteFile() relies on that state.
 */
#include "restore/QRNeoMultipleDeleteController.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The order has to match the header labels set in the constructor and the items of the rows
// appended in setFiles().
enum Column { VersionsColumn, FilesColumn };
const QString kRoot = QStringLiteral("/");
constexpr int kListWidth = 520;

} // namespace

QRNeoMultipleDeleteController::QRNeoMultipleDeleteController(Deleter deleter, IsFolder isFolder, QWidget* parent)
    : QDialog(parent), m_deleter(std::move(deleter)), m_isFolder(std::move(isFolder))
{
    setWindowTitle(tr("Delete from Backup"));
    auto* layout = new QVBoxLayout(this);
    m_filesTextField = new QLabel(this);
    m_filesTextField->setWordWrap(true);
    layout->addWidget(m_filesTextField);

    m_model = new QStandardItemModel(0, 2, this);
    m_model->setHorizontalHeaderLabels({tr("Versions"), tr("File")});
    m_tableView = new QTableView(this);
    m_tableView->setModel(m_model);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The table is for reading: with no selection possible, nobody can take a highlighted row for
    // the part that will be deleted.
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_tableView->verticalHeader()->hide();
    // The last column takes the remaining width.
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->setMinimumWidth(kListWidth);
    layout->addWidget(m_tableView, 1);

    m_buttonAllVersions = new QCheckBox(tr("Delete these files with all their versions"), this);
    layout->addWidget(m_buttonAllVersions);
    auto* buttons = new QDialogButtonBox(this);
    m_buttonDelete = buttons->addButton(tr("Delete"), QDialogButtonBox::DestructiveRole);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    // Return leads to Cancel, so deleting takes a deliberate press of the other button.
    cancel->setDefault(true);
    layout->addWidget(buttons);

    connect(m_buttonAllVersions, &QCheckBox::toggled, this, &QRNeoMultipleDeleteController::updateDeleteButton);
    connect(m_buttonDelete, &QPushButton::clicked, this, &QRNeoMultipleDeleteController::actionDeleteFile);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    updateDeleteButton();
}

// Static and free of dialog state, so the text can be had for a count alone. A count of 0 takes
// the plural form.
QString QRNeoMultipleDeleteController::summaryFor(qsizetype count)
{
    const QString selected = count == 1 ? tr("You selected 1 file to delete.")
                                        : tr("You selected %1 files to delete.").arg(count);
    return selected + QStringLiteral("\n\n") + tr("If you delete these files, it will be impossible to restore them.");
}

void QRNeoMultipleDeleteController::setFiles(const QStringList& paths)
{
    m_files.clear();
    for (const QString& path : paths) {
        // The empty path and the root are ruled out before m_isFolder is asked, so it never sees
        // them. The first of several equal paths stays and the order is kept: "/b", "/a", "/b",
        // "/" becomes "/b", "/a". The search for duplicates is linear, so the work grows with the
        // square of the number of files.
        if (!path.isEmpty() && path != kRoot && !m_isFolder(path) && !m_files.contains(path))
            m_files << path;
    }
    // Removing the rows keeps the column labels; clear() on the model would drop those too.
    m_model->removeRows(0, m_model->rowCount());
    for (const QString& path : std::as_const(m_files)) {
        auto* versions = new QStandardItem(QStringLiteral("-"));
        versions->setTextAlignment(Qt::AlignCenter);
        auto* file = new QStandardItem(path);
        file->setToolTip(path);
        // The model takes ownership of both items, so they are not deleted here.
        m_model->appendRow({versions, file});
    }
    // The width is measured from the contents, so this has to follow the filling of the rows.
    m_tableView->resizeColumnToContents(VersionsColumn);
    m_filesTextField->setText(summaryFor(m_files.size()));
    m_buttonAllVersions->setChecked(false);
    // Needed even after setChecked(false), which emits nothing if the box was already unticked,
    // while the list may have become empty or filled.
    updateDeleteButton();
}

void QRNeoMultipleDeleteController::updateDeleteButton()
{
    m_buttonDelete->setEnabled(!m_files.isEmpty() && m_buttonAllVersions->isChecked());
}

void QRNeoMultipleDeleteController::actionDeleteFile()
{
    if (!m_buttonDelete->isEnabled())
        return;
    // One call for each file, in the order shown; since setFiles() left out duplicates, no path is
    // sent twice.
    for (const QString& path : std::as_const(m_files))
        m_deleter(path);
    accept();
}
