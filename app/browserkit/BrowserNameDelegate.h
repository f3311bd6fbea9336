#pragma once

#include <QStyledItemDelegate>

// The in-place name editor of the browsers: a line edit that starts with the
// name's base selected, so typing replaces the name and keeps its extension.
// Escape ends the edit and leaves the name as it was.
class BrowserNameDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
};
