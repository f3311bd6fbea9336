/*
 * Paints a transfer row through the base cell and, while its status is Started, adds an arc whose
 * angle comes from the phase. Painting changes no state: the table's timer advances the phase and
 * repaints the viewport.
 */
#include "app/space/SpaceActivityCell.h"

#include "app/space/SpaceOperationModel.h"

#include <QPainter>

namespace {
constexpr int kRingSide = 16;
constexpr int kRingPen = 2;
constexpr int kRingMargin = 8;
constexpr int kFullCircle = 360 * 16;
constexpr int kArcSpan = 270 * 16;
} // namespace

void SpaceActivityCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool running = index.data(SpaceOperationModel::StatusRole).toInt() == SpaceOperationModel::Started;
    if (!running) {
        QVSpaceNeoCell::paint(painter, option, index);
        return;
    }
    // The row as usual, short of the ring's place at the right.
    QStyleOptionViewItem row = option;
    // Gives up 16 + 2 * 8 = 32 pixels, so the base cell is given a rectangle that ends before the
    // ring.
    row.rect.setRight(option.rect.right() - kRingSide - 2 * kRingMargin);
    QVSpaceNeoCell::paint(painter, row, index);

    const QRect ring(option.rect.right() - kRingMargin - kRingSide, option.rect.center().y() - kRingSide / 2,
                     kRingSide, kRingSide);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(option.palette.color(QPalette::Highlight), kRingPen);
    pen.setCapStyle(Qt::RoundCap);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // drawArc counts sixteenths of a degree, anticlockwise, so the minus turns the ring clockwise:
    // 5760 / 12 = 480 units, or 30 degrees, a phase.
    painter->drawArc(ring.adjusted(kRingPen, kRingPen, -kRingPen, -kRingPen), -m_phase * (kFullCircle / kPhases),
                     kArcSpan);
    painter->restore();
}

QSize SpaceActivityCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return {0, QVSpaceNeoCell::sizeHint(option, index).height()};
}
