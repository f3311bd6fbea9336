/*
 * Paints a task row in two steps: the style draws the background, then the two texts go on top.
 * The name comes from the display role and the second line from CloneTaskListModel::DetailRole, so
 * the delegate expects an index that answers both. sizeHint fixes the height that paint then
 * splits in half.
 */
#include "clone/app/TaskItemDelegate.h"

#include "clone/app/CloneTaskListModel.h"

#include <QApplication>
#include <QPainter>

namespace qvclone::app {

namespace {

constexpr int kMargin = 8;
constexpr double kDetailScale = 0.85;

} // namespace

void TaskItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // initStyleOption has just filled in the name. Left there, the style would draw it beneath the
    // two lines painted below.
    background.text.clear();
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorRole textRole = selected ? QPalette::HighlightedText : QPalette::Text;
    // A row 50 high loses 4 at the top and bottom, leaving 42, so each line gets 21.
    const QRect area = option.rect.adjusted(kMargin, kMargin / 2, -kMargin, -kMargin / 2);
    const QRect nameArea(area.left(), area.top(), area.width(), area.height() / 2);
    const QRect detailArea(area.left(), area.top() + area.height() / 2, area.width(), area.height() / 2);

    // The painter is shared with the view, so its font and pen are put back at the end.
    painter->save();
    QFont nameFont = option.font;
    nameFont.setBold(true);
    painter->setFont(nameFont);
    painter->setPen(option.palette.color(textRole));
    // Shortened with the metrics of the bold font, which is wider than the row's own.
    painter->drawText(nameArea, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(nameFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, nameArea.width()));
    QFont detailFont = option.font;
    detailFont.setPointSizeF(option.font.pointSizeF() * kDetailScale);
    painter->setFont(detailFont);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
    painter->drawText(detailArea, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(detailFont).elidedText(index.data(CloneTaskListModel::DetailRole).toString(), Qt::ElideRight,
            detailArea.width()));
    painter->restore();
}

QSize TaskItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(kRowHeight);
    return size;
}

} // namespace qvclone::app
