/*
 * Adjusts the selection before a context menu opens, so that the menu acts on the item under the
 * pointer. A click on empty space or on a selected item changes nothing.
 */
#include "app/browserkit/BrowserSelection.h"

namespace browserkit::selection {

void selectForContextMenu(QItemSelectionModel& selection, const QModelIndex& clicked, Qt::KeyboardModifiers modifiers)
{
    if (!clicked.isValid() || selection.isSelected(clicked))
        return;
    const QItemSelectionModel::SelectionFlags row = QItemSelectionModel::Rows | QItemSelectionModel::Select;
    if (modifiers & Qt::ControlModifier)
        selection.select(clicked, row);
    else
        selection.select(clicked, row | QItemSelectionModel::Clear);
    // The current index moves for keyboard navigation; NoUpdate keeps that from altering the
    // selection just made.
    selection.setCurrentIndex(clicked, QItemSelectionModel::NoUpdate);
}

} // namespace browserkit::selection
