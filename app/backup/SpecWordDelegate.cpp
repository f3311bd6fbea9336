/*
 * Shares one rectangle between painting and clicking: removeButtonRect places the button, paint
 * draws the text beside it, and editorEvent tests the mouse against the same spot.
 */
#include "app/backup/SpecWordDelegate.h"

#include <QIcon>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kButtonSize = 16;
constexpr int kButtonMargin = 4;
const QString kRemoveImage = QStringLiteral(":/backup/remove.svg");

} // namespace

QRect SpecWordDelegate::removeButtonRect(const QRect& row)
{
    // QRect::right() is the last pixel inside, hence the + 1. For a row covering x 0 to 199 and y
    // 0 to 23, the button starts at (180, 3) and ends at x 195, leaving 4 pixels free.
    return QRect(row.right() - kButtonMargin - kButtonSize + 1, row.center().y() - kButtonSize / 2, kButtonSize,
                 kButtonSize);
}

void SpecWordDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem text = option;
    // The text area is shortened so that a long word is not drawn under the button.
    text.rect.setRight(removeButtonRect(option.rect).left() - kButtonMargin);
    QStyledItemDelegate::paint(painter, text, index);
    QIcon(kRemoveImage).paint(painter, removeButtonRect(option.rect));
}

bool SpecWordDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && removeButtonRect(option.rect).contains(mouse->position().toPoint())) {
            // A receiver may reset the model during this call, so the index is not used after it.
            // Returning true keeps the base class from handling the release as well.
            emit removeClicked(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
