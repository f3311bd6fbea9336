#pragma once

#include <QItemSelectionModel>
#include <QModelIndex>

// The selection rule of the browsers' context menus: a right click on an item
// that is not selected selects it alone, or adds it with the Control key; a
// click on a selected item keeps the whole selection. Pure apart from the
// selection model it changes.
namespace browserkit::selection {

void selectForContextMenu(QItemSelectionModel& selection, const QModelIndex& clicked,
                          Qt::KeyboardModifiers modifiers);

} // namespace browserkit::selection
