/*
 * Lays out a stretching text field and one replaceable button side by side; the cell owns
 * whichever button it holds.
 */
#include "app/widgets/QVFolderNeoCell.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

QVFolderNeoCell::QVFolderNeoCell(QWidget* parent) : QWidget(parent)
{
    m_textField = new QLineEdit;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_textField, 1);
    setButton(new QToolButton);
}

void QVFolderNeoCell::setButton(QToolButton* button)
{
    if (button == m_button)
        return;
    // Deleting the old button also takes it out of the layout, so the new one lands right beside
    // the field.
    delete m_button;
    m_button = button;
    if (m_button) {
        m_button->setAutoRaise(true);
        layout()->addWidget(m_button);
    }
}
