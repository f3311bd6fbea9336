#pragma once

#include <QStyledItemDelegate>

// Draws a row of the special words with its remove button at the right end,
// and reports a click on that button.
class SpecWordDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Where a row's remove button is.
    static QRect removeButtonRect(const QRect& row);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    void removeClicked(const QModelIndex& index);
};
