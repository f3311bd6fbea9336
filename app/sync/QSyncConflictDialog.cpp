/*
 * Shows a non-modal message box with the given labels as buttons and reports the picked button's
 * index through a callback.
 */
#include "app/sync/QSyncConflictDialog.h"

#include <QAbstractButton>
#include <QPushButton>

QSyncConflictDialog::QSyncConflictDialog(const QString& header, const QString& message, const QStringList& buttons,
                                         std::function<void(int button)> chosen)
    : m_chosen(std::move(chosen))
{
    // Closing deletes the object, so it has to be created with new, as ask does.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::NonModal);
    setIcon(QMessageBox::Warning);
    setWindowTitle(header);
    setText(header);
    setInformativeText(message);
    // Buttons are kept in label order, because the position in this list is the answer.
    for (const QString& label : buttons)
        m_buttons << addButton(label, QMessageBox::ActionRole);
    if (!m_buttons.isEmpty())
        setDefaultButton(qobject_cast<QPushButton*>(m_buttons.first()));
    connect(this, &QMessageBox::buttonClicked, this, &QSyncConflictDialog::buttonPicked);
}

QSyncConflictDialog* QSyncConflictDialog::ask(const QString& header, const QString& message, const QStringList& buttons,
                                              std::function<void(int button)> chosen)
{
    auto* dialog = new QSyncConflictDialog(header, message, buttons, std::move(chosen));
    dialog->show();
    dialog->raise();
    return dialog;
}

void QSyncConflictDialog::buttonPicked(QAbstractButton* button)
{
    const qsizetype index = m_buttons.indexOf(button);
    // The callback is emptied before it runs, so it fires at most once. A button that is not in
    // the list gives -1 and no answer.
    if (index >= 0 && m_chosen)
        std::exchange(m_chosen, nullptr)(int(index));
}
