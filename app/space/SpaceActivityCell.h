#pragma once

#include "app/widgets/QVSpaceNeoCell.h"

// A transfer row of the live operation table: the application's transfer
// row (type icon with the direction's badge, name, size) with a turning
// activity ring at its right end while the transfer runs. The ring's turn is
// set by the table (setPhase) only while it has rows, so an empty table
// costs nothing.
class SpaceActivityCell : public QVSpaceNeoCell {
    Q_OBJECT
public:
    static constexpr int kPhases = 12;

    using QVSpaceNeoCell::QVSpaceNeoCell;

    void setPhase(int phase) { m_phase = phase % kPhases; }
    int phase() const { return m_phase; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The row's height; its width is the view's, whatever the view's width was before.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_phase = 0;
};
