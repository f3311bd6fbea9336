/*
 * Recolours the label's text on mouse entry by changing its own palette, and leaves a selected
 * label alone.
 */
#include "app/space/QVSpaceNeoTextField.h"

#include "app/menu/InterfaceTheme.h"

void QVSpaceNeoTextField::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    if (m_selected)
        return;
    QPalette shown = palette();
    shown.setColor(QPalette::WindowText, InterfaceTheme::darkFromPalette() ? Qt::white : Qt::black);
    setPalette(shown);
}
