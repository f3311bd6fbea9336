/*
 * Paints a list row in layers: the style's background first, then the icon, two lines of text and
 * an optional progress bar. paint() and sizeHint() build on the same padding, icon and bar
 * constants, so a layout change in one has to be matched in the other. The content comes from the
 * index's roles, and no state is kept between rows.
 */
#include "app/widgets/QVSpaceNeoCell.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>

namespace {
constexpr int kPadding = 6;
constexpr int kIconSide = 24;
constexpr int kBarHeight = 6;
constexpr int kFullProgress = 100;
}

void QVSpaceNeoCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem base = option;
    // This fills in the model's text and icon as well; both are emptied before the style draws, or
    // they would show through under the ones painted below.
    initStyleOption(&base, index);
    QStyle* style = base.widget ? base.widget->style() : QApplication::style();
    // The row's background and selection, as the style draws them.
    base.text.clear();
    base.icon = QIcon();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, base.widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorRole textRole = selected ? QPalette::HighlightedText : QPalette::Text;
    QRect area = option.rect.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    if (!icon.isNull()) {
        icon.paint(painter, QRect(area.left(), area.top(), kIconSide, kIconSide));
        // With an icon the text starts 24 + 6 = 30 pixels further right; without one it takes the
        // full width.
        area.setLeft(area.left() + kIconSide + kPadding);
    }
    const QFontMetrics metrics(option.font);
    painter->save();
    painter->setPen(option.palette.color(textRole));
    painter->drawText(QRect(area.left(), area.top(), area.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, area.width()));
    QFont small = option.font;
    small.setPointSizeF(small.pointSizeF() * 0.9);
    painter->setFont(small);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
    const QFontMetrics smallMetrics(small);
    const int subtitleTop = area.top() + metrics.height();
    painter->drawText(QRect(area.left(), subtitleTop, area.width(), smallMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      smallMetrics.elidedText(index.data(SubtitleRole).toString(), Qt::ElideRight, area.width()));
    painter->restore();

    const QVariant progress = index.data(ProgressRole);
    // A row without progress gets no bar, though sizeHint() still reserves the height for one.
    if (!progress.isValid())
        return;
    QStyleOptionProgressBar bar;
    bar.rect = QRect(area.left(), subtitleTop + smallMetrics.height() + 2, area.width(), kBarHeight);
    bar.palette = option.palette;
    bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;
    // A row is painted once, not animated: a busy item shows the empty track
    // (a style's busy bar painted once would read as a full one).
    bar.minimum = 0;
    bar.maximum = kFullProgress;
    // kBusyProgress (-1) becomes 0 here, which gives the empty track; 130 would become 100.
    bar.progress = std::clamp(progress.toInt(), 0, kFullProgress);
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
}

QSize QVSpaceNeoCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QFontMetrics metrics(option.font);
    // Both lines count at the full font height although the second is drawn smaller. A height of
    // 16 gives 16 * 2 + 6 + 2 = 40, more than the icon's 24, and so a row of 40 + 12 = 52.
    const int textHeight = metrics.height() * 2 + kBarHeight + 2;
    return QSize(option.rect.width(), std::max(kIconSide, textHeight) + 2 * kPadding);
}
