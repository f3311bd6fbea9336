#include "app/menu/QVPreferencesNeoTable.h"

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
    painter->fillRect(option.rect, option.palette.color(QVPreferencesNeoTable::rowRole(index.row())));
    const QRect area = option.rect.adjusted(kPadding, kPadding / 2, -kPadding, -kPadding / 2);
    const QFontMetrics metrics(option.font);
    painter->save();
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(QRect(area.left(), area.top(), area.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(Qt::DisplayRole).toString());
    painter->setPen(option.palette.color(QPalette::PlaceholderText));
    painter->drawText(QRect(area.left(), area.top() + metrics.height(), area.width(), metrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, index.data(SubtitleRole).toString());
    painter->restore();
}

QSize QVPreferencesNeoCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return QSize(option.rect.width(), QFontMetrics(option.font).height() * 2 + kPadding);
}
