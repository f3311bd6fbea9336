#pragma once

#include <QStyledItemDelegate>

// Draws the selection trees' rows so that their tick boxes stand out on a
// dark palette too: some styles outline a tick box in a shade of the window
// colour, which on a dark view's base all but disappears.
class SelectionItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
