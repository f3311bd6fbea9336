#pragma once

#include "restore/QRNeoAppDelegate.h"

#include <QItemSelectionModel>
#include <QTreeView>

// Opens the folder and selects the items of these names in the content view,
// as a user does; the names shown there.
inline QStringList selectItems(QRNeoAppDelegate& delegate, const QString& folder, const QStringList& names)
{
    delegate.rootPathChanged(folder);
    QTreeView* view = delegate.window().controls().contentView;
    view->selectionModel()->clearSelection();
    const QModelIndex root = view->rootIndex();
    QStringList shown;
    for (int row = 0; row < view->model()->rowCount(root); ++row) {
        const QModelIndex index = view->model()->index(row, 0, root);
        shown << index.data().toString();
        if (names.contains(index.data().toString()))
            view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    return shown;
}
