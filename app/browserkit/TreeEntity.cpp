/*
 * Builds the rows of a snapshot tree and keeps their child lists, titles and paths in step when
 * rows move. Lookups scan the list that is already loaded and do not load one, so a folder not yet
 * listed answers like one without the child. A row taken out with takeChild keeps its old paths
 * until relocate rewrites them.
 */
#include "app/browserkit/TreeEntity.h"

#include "app/browserkit/BrowserPaths.h"

std::unique_ptr<TreeEntity> TreeEntity::fromItem(const BrowserItem& item, bool onlyDir)
{
    auto entity = std::make_unique<TreeEntity>();
    entity->item = item;
    entity->title = item.name();
    entity->folder = item.opensAsFolder();
    entity->onlyDir = onlyDir;
    return entity;
}

int TreeEntity::rowOf(const TreeEntity* child) const
{
    if (!children)
        return -1;
    for (size_t row = 0; row < children->size(); ++row) {
        if ((*children)[row].get() == child)
            return int(row);
    }
    return -1;
}

TreeEntity* TreeEntity::childWithPath(const QString& path) const
{
    if (!children)
        return nullptr;
    for (const auto& child : *children) {
        if (child->hasPath && child->item.path == path)
            return child.get();
    }
    return nullptr;
}

std::unique_ptr<TreeEntity> TreeEntity::takeChild(const QString& path)
{
    TreeEntity* child = childWithPath(path);
    if (!child)
        return nullptr;
    // rowOf cannot give -1 here, because childWithPath has just found the child in the same list.
    auto position = children->begin() + rowOf(child);
    std::unique_ptr<TreeEntity> taken = std::move(*position);
    children->erase(position);
    taken->parent = nullptr;
    return taken;
}

void TreeEntity::relocate(const QString& newPath)
{
    item.path = newPath;
    title = item.name();
    if (!children)
        return;
    // A child's name still comes from its old path here: "/A/x" below a folder moved to "/B"
    // becomes "/B/x", and so on downwards.
    for (const auto& child : *children)
        child->relocate(browserkit::paths::joined(newPath, child->item.name()));
}
