#pragma once

#include <QStyledItemDelegate>
#include <QTableView>

// The preferences window's menu table: rows in alternating shades of the
// palette, and a selection that does not show (the pane beside it does).
class QVPreferencesNeoTable : public QTableView {
    Q_OBJECT
public:
    explicit QVPreferencesNeoTable(QWidget* parent = nullptr);
    // The shade of a row: even rows take the palette's alternate shade.
    static QPalette::ColorRole rowRole(int row);
};

// The cells of that table: a title with a second line under it
// (QVPreferencesNeoCell::SubtitleRole), never drawn as selected.
class QVPreferencesNeoCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int SubtitleRole = Qt::UserRole + 1;
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
