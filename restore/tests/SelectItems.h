#pragma once

#include "app/browserkit/FolderIconModel.h"
#include "app/browserkit/IconBrowserView.h"
#include "restore/QRBrowseViewController.h"
#include "restore/QRNeoAppDelegate.h"

#include <QItemSelectionModel>

// Opens the folder in the icon view and selects the items of these names
// there, as a user does; the names shown there.
inline QStringList selectItems(QRNeoAppDelegate& delegate, const QString& folder, const QStringList& names)
{
    delegate.switchView(QRMainWindow::IconsView);
    delegate.rootPathChanged(folder);
    IconGridView* grid = delegate.window().controls().browseView->iconView()->grid();
    grid->selectionModel()->clearSelection();
    QStringList shown;
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
        const QModelIndex index = grid->model()->index(row, 0);
        shown << index.data().toString();
        if (names.contains(index.data().toString()))
            grid->selectionModel()->select(index, QItemSelectionModel::Select);
    }
    return shown;
}
