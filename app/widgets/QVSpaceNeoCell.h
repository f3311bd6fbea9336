#pragma once

#include <QStyledItemDelegate>

// The row of the upload and transfer lists: a status picture, the item's
// name with a second line under it, and a progress bar (a value out of 100,
// or a busy bar). The model gives the name as the display text, the picture
// as the decoration, and the second line and progress under the roles below.
class QVSpaceNeoCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum Role {
        SubtitleRole = Qt::UserRole + 1,  // QString
        ProgressRole,                     // int 0..100; -1 for a busy bar; absent: no bar
    };
    static constexpr int kBusyProgress = -1;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
