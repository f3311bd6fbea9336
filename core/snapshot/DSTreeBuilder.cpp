/*
 * Turns a flat run of item records into tree nodes: each path is split at its last slash, the
 * folder part goes through a one-entry cache, and the last name is looked up or created there.
 */
#include "core/snapshot/DSTreeBuilder.h"

void DSTreeBuilder::apply(std::string_view path, int64_t size, uint8_t type, int64_t mtime, int64_t atime)
{
    const size_t slash = path.rfind('/');
    DSNode* folder = folderFor(path.substr(0, slash));
    // For "/a/b" the folder is "/a" and the name "b"; for "/a" the folder is empty, meaning the
    // root.
    const std::string_view name = path.substr(slash + 1);
    DSNode* node = folder->findChild(name);
    if (!node)
        node = DSNodeCreateWithParent(folder, name, 0, 0, 0, type);
    node->size = size;
    node->mtime = mtime;
    node->atime = atime;
}

DSNode* DSTreeBuilder::folderFor(std::string_view folderPath)
{
    if (folderPath.empty())
        return m_root;
    if (!m_lastFolder || folderPath != m_lastFolderPath) {
        m_lastFolder = _find(folderPath, m_root, true, DSNodeTypeDirectory);
        m_lastFolderPath.assign(folderPath);
    }
    return m_lastFolder;
}

bool DSIsStoredNodeType(uint64_t type)
{
    return type == DSNodeTypeDirectory || type == DSNodeTypeFile || type == DSNodeTypeSymlink ||
           type == DSNodeTypeUnknown;
}
