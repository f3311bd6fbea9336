/*
 * Sets up a table without grid or headers and has a delegate draw each cell whole: background,
 * optional icon, title and subtitle. Table and delegate share rowRole for the shading, and paint
 * and sizeHint must agree on the two-line layout.
 */
#include "app/menu/QVPreferencesNeoTable.h"

#include <QIcon>

#include <QHeaderView>
#include <QPainter>

namespace {
constexpr int kPadding = 6;
}

QVPreferencesNeoTable::QVPreferencesNeoTable(QWidget* parent) : QTableView(parent)
{
    setItemDelegate(new QVPreferencesNeoCell(this));
    setShowGrid(false);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

QPalette::ColorRole QVPreferencesNeoTable::rowRole(int row)
{
    return row % 2 == 0 ? QPalette::AlternateBase : QPalette::Base;
}

void QVPreferencesNeoCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The base class's paint is not called, so neither its selection highlight nor its focus frame
    // appears; this fill is the whole background.
    painter->fillRect(option.rect, option.palette.color(QVPreferencesNeoTable::rowRole(index.row())));
    QRect area = option.rect.adjusted(kPadding, kPadding / 2, -kPadding, -kPadding / 2);
    const QFontMetrics metrics(option.font);
    painter->save();
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    if (!icon.isNull()) {
        // The icon is a square as high as the two text lines, and the text's left edge moves past
        // it. Without an icon the text starts at the padding.
        const int side = metrics.height() * 2;
        icon.paint(painter, QRect(area.left(), area.top(), side, side));
        area.setLeft(area.left() + side + kPadding);
    }
    // The chosen row's title is bold: the row itself is not highlighted.
    QFont title = option.font;
    title.setBold(option.state.testFlag(QStyle::State_Selected));
    painter->setFont(title);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(QRect(area.left(), area.top(), area.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(Qt::DisplayRole).toString());
    painter->setFont(option.font);
    painter->setPen(option.palette.color(QPalette::PlaceholderText));
    painter->drawText(QRect(area.left(), area.top() + metrics.height(), area.width(), metrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, index.data(SubtitleRole).toString());
    painter->restore();
}

QSize QVPreferencesNeoCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Two lines plus the padding, half above and half below as in paint: a font 16 pixels high
    // gives 3 + 32 + 3 = 38.
    return QSize(option.rect.width(), QFontMetrics(option.font).height() * 2 + kPadding);
}
