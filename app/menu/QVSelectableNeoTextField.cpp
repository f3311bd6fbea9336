/*
 * Turns mouse, keyboard and focus events into one highlight state and one signal. Each handler
 * updates m_hovered where needed and calls applyColour, which works out colour and underline
 * afresh from the enabled, hover and focus states. Clicks and keys meet in activate, which emits
 * whatever action() returns for the current tag.
 */
#include "app/menu/QVSelectableNeoTextField.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>

QVSelectableNeoTextField::QVSelectableNeoTextField(const QString& text, int tag, QWidget* parent)
    : QLabel(text, parent), m_tag(tag)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Plain text keeps a label such as an account name with "<b>" in it from being read as markup.
    setTextFormat(Qt::PlainText);
    setAccessibleDescription(tr("Link"));
    applyColour();
}

LinkAction QVSelectableNeoTextField::action() const
{
    return linkActionForTag(m_tag);
}

void QVSelectableNeoTextField::activate()
{
    if (!isEnabled())
        return;
    // A label that has the focus stays highlighted even so; hover returns with the next enter
    // event.
    m_hovered = false;
    applyColour();
    emit actionRequested(action());
}

void QVSelectableNeoTextField::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    if (!isEnabled())
        return;
    m_hovered = true;
    applyColour();
}

void QVSelectableNeoTextField::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    m_hovered = false;
    applyColour();
}

void QVSelectableNeoTextField::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // Releasing outside the label cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        activate();
}

void QVSelectableNeoTextField::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        activate();
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}

void QVSelectableNeoTextField::focusInEvent(QFocusEvent* event)
{
    QLabel::focusInEvent(event);
    applyColour();
}

void QVSelectableNeoTextField::focusOutEvent(QFocusEvent* event)
{
    QLabel::focusOutEvent(event);
    applyColour();
}

void QVSelectableNeoTextField::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        applyColour();
}

void QVSelectableNeoTextField::applyColour()
{
    const bool highlighted = isEnabled() && (m_hovered || hasFocus());
    // The colours come from the parent because setColor below overwrites this label's own text
    // colour.
    const QPalette base = parentWidget() ? parentWidget()->palette() : QPalette();
    const QColor colour = !isEnabled() ? base.color(QPalette::Disabled, QPalette::WindowText)
                        : highlighted  ? base.color(QPalette::WindowText)
                                       : base.color(QPalette::Link);
    // setPalette sends a PaletteChange, which changeEvent answers by calling this method again;
    // this return ends that round once colour and underline both match.
    if (palette().color(foregroundRole()) == colour && font().underline() == highlighted)
        return;
    QPalette own = palette();
    own.setColor(foregroundRole(), colour);
    setPalette(own);
    QFont underlined = font();
    underlined.setUnderline(highlighted);
    setFont(underlined);
}
