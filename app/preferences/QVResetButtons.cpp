/*
 * Builds the small controls the panes share and keeps one reset action per tag in m_resets, so a
 * click and a direct reset() with the tag run the same code. Widgets are created without a parent,
 * so the caller owns them until a layout adopts them.
 */
#include "QVResetButtons.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>

QToolButton* QVResetButtons::make(int tag, std::function<void()> reset)
{
    auto* button = new QToolButton;
    button->setText(tr("Default"));
    button->setToolTip(tr("Put the default value back"));
    button->setProperty("tag", tag);
    // A tag used twice keeps just the newer action, and both buttons then run it.
    m_resets[tag] = std::move(reset);
    connect(button, &QToolButton::clicked, this, [this, tag] { this->reset(tag); });
    return button;
}

bool QVResetButtons::reset(int tag) const
{
    const auto found = m_resets.find(tag);
    if (found == m_resets.end())
        return false;
    found->second();
    return true;
}

QSpinBox* QVResetButtons::numberField(int minimum, int maximum)
{
    auto* field = new QSpinBox;
    field->setRange(minimum, maximum);
    field->setKeyboardTracking(false);
    return field;
}

QLineEdit* QVResetButtons::addressField(const QString& objectName, const QString& placeholder)
{
    auto* field = new QLineEdit;
    field->setObjectName(objectName);
    field->setPlaceholderText(placeholder);
    // A quarter more than the text: a 200 pixel placeholder gives a 250 pixel minimum.
    field->setMinimumWidth(field->fontMetrics().horizontalAdvance(placeholder) * 5 / 4);
    return field;
}

QWidget* QVResetButtons::row(std::initializer_list<QWidget*> widgets)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* widget : widgets)
        layout->addWidget(widget);
    layout->addStretch();
    return row;
}
