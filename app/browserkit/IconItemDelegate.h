#pragma once

#include "app/browserkit/BrowserNameDelegate.h"

// One icon of the icon grid: the picture, the name below it (two lines at
// most, elided) and the size in a smaller, dimmer text unless the item hides
// it. Colours come from the palette; a selected item's name is drawn on the
// palette's highlight.
class IconItemDelegate : public BrowserNameDelegate {
    Q_OBJECT
public:
    using BrowserNameDelegate::BrowserNameDelegate;

    void setIconSize(int size) { m_iconSize = size; }
    int iconSize() const { return m_iconSize; }
    // The cell a size of icon needs.
    QSize cellSize() const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    QRect nameRect(const QRect& cell, const QFontMetrics& metrics) const;

    int m_iconSize = 96;
};
