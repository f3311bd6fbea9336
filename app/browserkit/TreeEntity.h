#pragma once

#include "app/browserkit/BrowserItem.h"

#include <memory>
#include <optional>
#include <vector>

// One row of a snapshot tree: an item of the snapshot and, for a folder, the
// list of its children, loaded from the snapshot the first time it is asked
// for and kept until its owner drops it (the tree then lists it again).
//
// A folder is a directory that is not a package; packages, links and files
// are file rows. The invisible root of a folder tree has no path: its one
// child is the snapshot's root "/".
struct TreeEntity {
    BrowserItem item;
    QString title;
    bool folder = false;
    // Folder-tree mode: the folder lists only its sub-folders; children inherit it.
    bool onlyDir = false;
    bool hasPath = true;
    TreeEntity* parent = nullptr;
    std::optional<std::vector<std::unique_ptr<TreeEntity>>> children;

    static std::unique_ptr<TreeEntity> fromItem(const BrowserItem& item, bool onlyDir);
    bool childrenLoaded() const { return children.has_value(); }
    // The index of the child in the loaded list, or -1.
    int rowOf(const TreeEntity* child) const;
    TreeEntity* childWithPath(const QString& path) const;
    // Takes the child with the path out of the loaded list; nothing when none.
    std::unique_ptr<TreeEntity> takeChild(const QString& path);
    // Gives the entity and its loaded descendants the paths below `newPath`.
    void relocate(const QString& newPath);
};
