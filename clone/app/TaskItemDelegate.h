#pragma once

#include <QStyledItemDelegate>

namespace qvclone::app {

// Draws a task's row in two lines: its name, and below it in a smaller,
// quieter font its schedule and volumes. Colours come from the palette.
class TaskItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 50;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace qvclone::app
