/*
 * Draws one segment and runs the popup menu behind it. A left click or an opening key leads to
 * presentMenu, which asks the delegate for the menu, blocks until it closes and passes the chosen
 * entry back as an index path. Meanwhile an application-wide event filter watches the menus so
 * that an entry with a submenu can be chosen itself: it stores the entry in m_parentChosen and
 * closes the popups, and presentMenu picks it up from there.
 */
#include "app/filemanager/QSFPJumpBarLabel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <cmath>
#include <utility>

namespace {
// Where the level's selected entry lands when its menu pops up: over the
// segment, its title roughly under the segment's title.
constexpr QPoint kMenuOffset(-16, 4);
// More nested menus than a chooser ever opens at once.
constexpr int kMaxOpenMenus = 64;
} // namespace

QSFPJumpBarLabel::QSFPJumpBarLabel(QSFPJumpBarLabelDelegate& delegate, QWidget* parent)
    : QWidget(parent), m_delegate(delegate)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

int QSFPJumpBarLabel::idealWidth(bool hasImage, qreal textWidth, qreal imageWidth, bool lastLabel)
{
    // An image 16 wide and a text 40.2 wide give 15 + 41 + 16 = 72, and 79 with the separator.
    // Rounding up keeps the text from being elided for a fraction of a pixel.
    const int margins = (hasImage ? 3 : 2) * kLabelMargin;
    const int image = hasImage ? int(std::ceil(imageWidth)) : 0;
    return margins + int(std::ceil(textWidth)) + image + (lastLabel ? 0 : kSeparatorWidth);
}

void QSFPJumpBarLabel::setItem(const QIcon& image, const QString& text)
{
    m_image = image;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void QSFPJumpBarLabel::setLastLabel(bool last)
{
    m_lastLabel = last;
    updateGeometry();
    update();
}

int QSFPJumpBarLabel::imageSide() const
{
    return style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
}

QSize QSFPJumpBarLabel::sizeHint() const
{
    const qreal textWidth = QFontMetricsF(font()).horizontalAdvance(m_text);
    const bool hasImage = !m_image.isNull();
    return {idealWidth(hasImage, textWidth, hasImage ? imageSide() : 0, m_lastLabel),
            fontMetrics().height() + 2 * kLabelMargin};
}

QSize QSFPJumpBarLabel::minimumSizeHint() const
{
    const bool hasImage = !m_image.isNull();
    // The text counts as zero wide: the title may shrink away completely, while margins, image and
    // separator keep their room.
    return {idealWidth(hasImage, 0, hasImage ? imageSide() : 0, m_lastLabel), sizeHint().height()};
}

void QSFPJumpBarLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    int x = kLabelMargin;
    if (!m_image.isNull()) {
        const int side = imageSide();
        m_image.paint(&painter, QRect(x, (height() - side) / 2, side, side), Qt::AlignCenter,
                      isEnabled() ? QIcon::Normal : QIcon::Disabled);
        x += side + kLabelMargin;
    }
    if (!m_text.isEmpty()) {
        // Mirrors idealWidth: at 79 wide with a 16-pixel image, x is 26 and 79 - 26 - 5 - 7 leaves
        // the 41 the text needs.
        const int available = width() - x - kLabelMargin - (m_lastLabel ? 0 : kSeparatorWidth);
        if (available > 0) {
            painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
            painter.drawText(QRect(x, 0, available, height()), Qt::AlignVCenter | Qt::AlignLeft,
                             fontMetrics().elidedText(m_text, Qt::ElideRight, available));
            x += available + kLabelMargin;
        }
    }
    if (!m_lastLabel) {
        QStyleOption separator;
        separator.initFrom(this);
        separator.rect = QRect(width() - kSeparatorWidth, 0, kSeparatorWidth, height());
        style()->drawPrimitive(QStyle::PE_IndicatorArrowRight, &separator, &painter, this);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(1, 2, -1, -2);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void QSFPJumpBarLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && isEnabled()) {
        presentMenu();
        // The label may have been deleted while the menu was open, so no member may be touched
        // after presentMenu.
        return;
    }
    QWidget::mousePressEvent(event);
}

void QSFPJumpBarLabel::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Down:
        presentMenu();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void QSFPJumpBarLabel::presentMenu()
{
    QMenu* menu = m_delegate.menuToPresentForLabel(this);
    if (!menu || menu->isEmpty())
        return;
    m_clickedMenu = menu;
    // exec() runs its own event loop, in which this label can be destroyed. Its filter and
    // connection go with it, so nothing is left to undo then.
    QPointer<QSFPJumpBarLabel> self(this);
    // Hover signals of submenus reach the popped-up menu too, so entries
    // added to a submenu while it is open are followed as well.
    const QMetaObject::Connection highlights = connect(menu, &QMenu::hovered, this, [this](QAction* item) {
        if (item)
            m_delegate.labelHighlightedItem(this, item);
    });
    m_parentChosen = nullptr;
    m_pressInMenu = false;
    // Submenus are windows of their own and receive their own events, so a filter on the presented
    // menu alone would miss them.
    qApp->installEventFilter(this);
    QAction* chosen = menu->exec(mapToGlobal(kMenuOffset), menu->actions().value(m_indexInLevel));
    if (!self)
        return;
    qApp->removeEventFilter(this);
    disconnect(highlights);
    m_clickedMenu = nullptr;
    // exec() returns null when the filter closed the menus; the entry stored there is taken and
    // cleared in one step.
    if (!chosen)
        chosen = std::exchange(m_parentChosen, nullptr);
    if (chosen)
        menuClicked(menu, chosen);
}

bool QSFPJumpBarLabel::eventFilter(QObject* watched, QEvent* event)
{
    auto* menu = qobject_cast<QMenu*>(watched);
    if (!menu || !m_clickedMenu)
        return false;
    QAction* entry = nullptr;
    if (event->type() == QEvent::MouseButtonPress) {
        m_pressInMenu = true;
    } else if (event->type() == QEvent::MouseButtonRelease && m_pressInMenu) {
        // The release of the click that opened the menu is not a choice.
        entry = menu->actionAt(static_cast<QMouseEvent*>(event)->position().toPoint());
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            entry = menu->activeAction();
    }
    // Plain and disabled entries, and events that hit no entry, go on to the menu, which handles
    // them in its usual way.
    if (!entry || !entry->menu() || !entry->isEnabled())
        return false;
    m_parentChosen = entry;
    // Every open level of the menu closes, as after any other choice.
    for (int open = 0; open < kMaxOpenMenus && QApplication::activePopupWidget(); ++open)
        QApplication::activePopupWidget()->close();
    // Swallowed, so that the menu does not also act on this click or key.
    return true;
}

void QSFPJumpBarLabel::menuClicked(QMenu* presented, QAction* item)
{
    const QList<int> indexPath = indexPathBelow(item, presented);
    if (!indexPath.isEmpty())
        m_delegate.labelReceivedClick(this, indexPath);
}

QList<int> QSFPJumpBarLabel::indexPathBelow(QAction* item, QMenu* menu)
{
    if (!menu)
        return {};
    const QList<QAction*> entries = menu->actions();
    for (int index = 0; index < entries.size(); ++index) {
        if (entries[index] == item)
            return {index};
        QList<int> below = indexPathBelow(item, entries[index]->menu());
        if (!below.isEmpty()) {
            // The recursion builds the path from the inside out: the second entry of the submenu
            // at index 2 comes back as (1) and becomes (2, 1). A found path has at least one
            // index, so an empty one can mean not found.
            below.prepend(index);
            return below;
        }
    }
    return {};
}
