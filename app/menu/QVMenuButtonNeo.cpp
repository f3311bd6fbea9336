/*
 * Turns Qt's enter, leave and focus events into two signals that carry the button's tag, and keeps
 * the glyph in the palette's text colour. The selected state is the tool button's own checked
 * flag, so there is no second flag to keep in step.
 */
#include "app/menu/QVMenuButtonNeo.h"

#include "app/menu/MenuIcons.h"

#include <QEvent>

namespace {
constexpr int kGlyphSide = 22;
}

QVMenuButtonNeo::QVMenuButtonNeo(const QString& title, const QString& glyphName, int tag, QWidget* parent)
    : QToolButton(parent), m_glyphName(glyphName), m_tag(tag)
{
    setText(title);
    setAccessibleName(title);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setAutoRaise(true);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setIconSize(QSize(kGlyphSide, kGlyphSide));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    applyGlyph();
}

void QVMenuButtonNeo::setSelected(bool selected)
{
    setChecked(selected);
}

bool QVMenuButtonNeo::event(QEvent* event)
{
    const bool handled = QToolButton::event(event);
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::FocusIn:
        emit hovered(m_tag);
        break;
    case QEvent::Leave:
    case QEvent::FocusOut:
        emit unhovered(m_tag);
        break;
    case QEvent::PaletteChange:
        // The colour is painted into the icon when it is made, so a new palette needs a new icon.
        applyGlyph();
        break;
    default:
        break;
    }
    return handled;
}

void QVMenuButtonNeo::applyGlyph()
{
    setIcon(MenuIcons::tintedIcon(m_glyphName, palette().color(QPalette::ButtonText)));
}
