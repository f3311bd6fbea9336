/*
 * Turns a selection, kept as a list of indexes into nested menus, into a row of child segments and
 * paints the bar behind them. A new tree, a path set from outside and a choice in a segment's menu
 * all lead to the segments being rebuilt where needed and then to itemSelected. Segments ask the
 * bar for their menu and hand back a path relative to it, which the bar joins to the levels above.
 * Placement is done by hand, so it runs after a rebuild and after a resize.
 */
#include "app/filemanager/QSFPJumpBar.h"

#include <QEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>

#include <algorithm>
#include <numeric>

namespace {
// The border drawn around the bar.
constexpr int kBorder = 1;
// How much lighter and darker the ends of the bar's gradient are, in percent
// of the palette's button colour (QColor::lighter / darker).
constexpr int kActiveTop = 108;
constexpr int kActiveBottom = 112;
constexpr int kInactiveTop = 104;
} // namespace

QSFPJumpBar::QSFPJumpBar(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(kNormalHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setContextMenuPolicy(Qt::NoContextMenu);
}

void QSFPJumpBar::setMenu(QMenu* menu)
{
    if (menu == m_menu)
        return;
    m_menu = menu;
    if (m_selectedIndexPath.isEmpty())
        m_selectedIndexPath = {0};
    restyleMenu(menu);
    layoutLabels();
    emit itemSelected(m_selectedIndexPath);
}

void QSFPJumpBar::restyleMenu(QMenu* menu) const
{
    if (!menu)
        return;
    const QSize side(kNormalImageSize, kNormalImageSize);
    for (QAction* entry : menu->actions()) {
        if (!entry->icon().isNull() && entry->icon().actualSize(side) != side)
            entry->setIcon(QIcon(entry->icon().pixmap(side)));
        restyleMenu(entry->menu());
    }
}

void QSFPJumpBar::setSelectedIndexPath(const QList<int>& indexPath)
{
    // Compared before the assignment overwrites the old path. Equal paths keep the segments, so a
    // changed title of an entry on the path is not picked up here.
    const bool changed = indexPath != m_selectedIndexPath;
    m_selectedIndexPath = indexPath;
    if (changed)
        layoutLabels();
    emit itemSelected(indexPath);
}

void QSFPJumpBar::selectItem(QAction* item)
{
    const QList<int> indexPath = QSFPJumpBarLabel::indexPathBelow(item, m_menu);
    if (!indexPath.isEmpty())
        setSelectedIndexPath(indexPath);
}

QAction* QSFPJumpBar::itemAtIndexPath(const QList<int>& indexPath) const
{
    QMenu* menu = m_menu;
    QAction* item = nullptr;
    for (int index : indexPath) {
        if (!menu)
            return nullptr;
        // value() yields null for an index out of range, so a stale path gives no entry instead of
        // a failed access.
        item = menu->actions().value(index, nullptr);
        if (!item)
            return nullptr;
        menu = item->menu();
    }
    return item;
}

QMenu* QSFPJumpBar::menuOfLevel(int level) const
{
    if (level <= 1)
        return m_menu;
    // The menu of level 3 under the selection (0, 2, 5) hangs on the entry at (0, 2), hence one
    // index fewer than the level.
    QAction* parent = itemAtIndexPath(m_selectedIndexPath.mid(0, level - 1));
    return parent ? parent->menu() : nullptr;
}

QMenu* QSFPJumpBar::menuToPresentForLabel(QSFPJumpBarLabel* label)
{
    return menuOfLevel(label->level());
}

void QSFPJumpBar::labelReceivedClick(QSFPJumpBarLabel* label, const QList<int>& indexPath)
{
    // Levels above the clicked segment stay and deeper ones are dropped: with (0, 2, 5) selected,
    // choosing (4) at level 2 gives (0) + (4) = (0, 4), and choosing (4, 1) through a submenu
    // gives (0, 4, 1).
    setSelectedIndexPath(m_selectedIndexPath.mid(0, label->level() - 1) + indexPath);
}

void QSFPJumpBar::labelHighlightedItem(QSFPJumpBarLabel*, QAction* item)
{
    emit itemHighlighted(item);
}

void QSFPJumpBar::layoutLabels()
{
    // A label may be the one whose click led here: it goes once that returned.
    for (QSFPJumpBarLabel* label : std::as_const(m_labels)) {
        // Hidden at once, since deletion waits for the event loop and the old segments would show
        // among the new ones until then.
        label->hide();
        label->deleteLater();
    }
    m_labels.clear();
    for (int level = 1; level <= m_selectedIndexPath.size(); ++level) {
        QAction* item = itemAtIndexPath(m_selectedIndexPath.mid(0, level));
        // The stored path may reach further than the tree does; the bar then shows the part that
        // exists.
        if (!item)
            break;
        auto* label = new QSFPJumpBarLabel(*this, this);
        label->setItem(item->icon(), item->text());
        label->setLevel(level);
        label->setIndexInLevel(m_selectedIndexPath.at(level - 1));
        m_labels << label;
    }
    if (!m_labels.isEmpty())
        m_labels.last()->setLastLabel(true);
    // Children added to a widget that is already visible stay hidden until they are shown.
    for (QSFPJumpBarLabel* label : std::as_const(m_labels))
        label->show();
    placeLabels();
    updateGeometry();
}

void QSFPJumpBar::placeLabels()
{
    const int available = width() - 2 * kBorder;
    const int ideal = std::accumulate(m_labels.begin(), m_labels.end(), 0,
                                      [](int sum, const QSFPJumpBarLabel* label) { return sum + label->sizeHint().width(); });
    m_underIdealWidth = ideal > available;
    // Too narrow: each segment gives up room in proportion to its width, down
    // to what its image and separator need.
    const double scale = m_underIdealWidth && ideal > 0 ? double(available) / ideal : 1.0;
    int x = kBorder;
    for (QSFPJumpBarLabel* label : std::as_const(m_labels)) {
        // With 300 pixels available and segments of 200, 120 and 80, the scale is 300 / 400 = 0.75
        // and they get 150, 90 and 60. Cutting off fractions may leave a few pixels free on the
        // right.
        const int wanted = int(label->sizeHint().width() * scale);
        const int labelWidth = std::max(label->minimumSizeHint().width(), wanted);
        label->setGeometry(x, kBorder, labelWidth, height() - 2 * kBorder);
        x += labelWidth;
    }
}

QSize QSFPJumpBar::sizeHint() const
{
    int width = 2 * kBorder;
    for (const QSFPJumpBarLabel* label : m_labels)
        width += label->sizeHint().width();
    return {width, kNormalHeight};
}

QSize QSFPJumpBar::minimumSizeHint() const
{
    return {2 * kNormalHeight, kNormalHeight};
}

void QSFPJumpBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool active = isEnabled() && isActiveWindow();
    const QColor button = palette().color(QPalette::Button);
    QLinearGradient background(0, 0, 0, height());
    background.setColorAt(0, button.lighter(active ? kActiveTop : kInactiveTop));
    background.setColorAt(1, active ? button.darker(kActiveBottom) : button);
    painter.fillRect(rect(), background);
    painter.setPen(palette().color(active ? QPalette::Dark : QPalette::Mid));
    // A one-pixel outline reaches one pixel past its rectangle on the right and at the bottom, so
    // the rectangle is shrunk to keep it inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -kBorder, -kBorder));
}

void QSFPJumpBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeLabels();
}

void QSFPJumpBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::EnabledChange ||
        event->type() == QEvent::PaletteChange)
        update();
}
