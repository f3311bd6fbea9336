/*
 * Asks for confirmation before one item is handed to the deleter. setFilePath() describes the item
 * and takes back any earlier tick, and a change of the check box runs updateDeleteButton(). The
 * enabled state of the Delete button is the single gate: actionDeleteFile() checks it rather than
 * the conditions behind it. Until setFilePath() has supplied a path, the button stays disabled.
 */
#include "restore/QRNeoDeleteController.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr int kIconSize = 48;
const QString kRoot = QStringLiteral("/");

// Just 1 takes the singular; an empty folder reads "0 items".
QString itemCount(quint64 count)
{
    return count == 1 ? QRNeoDeleteController::tr("1 item") : QRNeoDeleteController::tr("%1 items").arg(count);
}

} // namespace

QRNeoDeleteController::QRNeoDeleteController(Deleter deleter, QWidget* parent)
    : QDialog(parent), m_deleter(std::move(deleter))
{
    setWindowTitle(tr("Delete from Backup"));
    auto* layout = new QGridLayout(this);
    m_imageView = new QLabel(this);
    m_imageView->setFixedSize(kIconSize, kIconSize);
    layout->addWidget(m_imageView, 0, 0, 2, 1, Qt::AlignTop);
    m_fileTextField = new QLabel(this);
    QFont bold = m_fileTextField->font();
    bold.setBold(true);
    m_fileTextField->setFont(bold);
    layout->addWidget(m_fileTextField, 0, 1);
    m_pathTextField = new QLabel(this);
    m_pathTextField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_pathTextField, 1, 1);
    m_summaryTextField = new QLabel(this);
    m_summaryTextField->setWordWrap(true);
    layout->addWidget(m_summaryTextField, 2, 1);
    m_buttonAllVersions = new QCheckBox(this);
    layout->addWidget(m_buttonAllVersions, 3, 1);

    auto* buttons = new QDialogButtonBox(this);
    // A button box emits neither accepted nor rejected for a button in the destructive role, so
    // the button's own clicked signal is connected below.
    m_buttonDelete = buttons->addButton(tr("Delete"), QDialogButtonBox::DestructiveRole);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    // Return presses the default button, so it cancels instead of deleting.
    cancel->setDefault(true);
    layout->addWidget(buttons, 4, 0, 1, 2);

    connect(m_buttonAllVersions, &QCheckBox::toggled, this, &QRNeoDeleteController::updateDeleteButton);
    connect(m_buttonDelete, &QPushButton::clicked, this, &QRNeoDeleteController::actionDeleteFile);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The box has not been toggled yet, so no signal has set the button; this call disables it
    // from the start.
    updateDeleteButton();
}

void QRNeoDeleteController::setFilePath(const QString& path, const QIcon& icon, bool isFolder, quint64 itemsInside)
{
    m_filePath = path;
    m_imageView->setPixmap(icon.pixmap(kIconSize, kIconSize));
    // For "/Users/a.txt" the last slash is at 6, which gives the name "a.txt" and the folder
    // "/Users". For "/a.txt" it is at 0 and the folder would come out empty, so the root is shown
    // instead. Without a slash the result is -1: the whole text is the name and the folder is
    // again the root.
    const qsizetype slash = path.lastIndexOf(u'/');
    m_fileTextField->setText(path.mid(slash + 1));
    const QString folder = slash <= 0 ? kRoot : path.left(slash);
    m_pathTextField->setText(folder);
    m_pathTextField->setToolTip(folder);
    if (isFolder) {
        m_summaryTextField->setText(tr("This folder and the %1 in it will be deleted from the backup with all "
                                       "their versions. They cannot be restored afterwards.")
                                        .arg(itemCount(itemsInside)));
        m_buttonAllVersions->setText(
            tr("Delete the folder and its %1 with all their versions").arg(itemCount(itemsInside)));
    } else {
        m_summaryTextField->setText(
            tr("The file will be deleted from the backup with all its versions. It cannot be restored afterwards."));
        m_buttonAllVersions->setText(tr("Delete it with all its versions"));
    }
    // A tick given for the previous item must not count for this one.
    m_buttonAllVersions->setChecked(false);
    // toggled is emitted only when the state changes. If the box was already unticked, the new
    // path would otherwise not be taken into account.
    updateDeleteButton();
}

void QRNeoDeleteController::updateDeleteButton()
{
    // The root is refused even when ticked, so the whole backup cannot be deleted from here.
    m_buttonDelete->setEnabled(m_buttonAllVersions->isChecked() && !m_filePath.isEmpty() && m_filePath != kRoot);
}

void QRNeoDeleteController::actionDeleteFile()
{
    // This is a public slot and can be called without a click, so the state of the button is
    // checked here too.
    if (!m_buttonDelete->isEnabled())
        return;
    m_deleter(m_filePath);
    accept();
}
