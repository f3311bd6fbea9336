#pragma once

#include "app/backup/SelectionTreeModel.h"
#include "platform/paths/PathContainment.h"

// Finds the row of a path in a selection tree, listing the folders on the way
// as a user opening them would; an invalid index when the tree does not show it.
namespace selectiontreesearch {

inline QModelIndex find(SelectionTreeModel* model, const QString& path, const QModelIndex& parent = {})
{
    if (parent.isValid() && model->canFetchMore(parent))
        model->fetchMore(parent);
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, SelectionTreeModel::FileName, parent);
        const NeoFileSystemItem* item = model->itemAt(index);
        if (item->fullPath() == path)
            return index;
        // The volumes item has no path of its own: the volumes lie below it.
        if (item->fullPath().isEmpty() || platform::paths::isAtOrBelow(path, item->fullPath())) {
            const QModelIndex found = find(model, path, index);
            if (found.isValid())
                return found;
        }
    }
    return {};
}

} // namespace selectiontreesearch
