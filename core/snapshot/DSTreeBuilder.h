#pragma once

#include "core/snapshot/DSNode.h"

#include <string>
#include <string_view>

// Builds a tree from item records (path, size, kind, times) as the snapshot files hold them:
// each record finds or creates its item below the root, creating missing folders on the way, and
// sets its values; an existing item keeps its kind. Records usually arrive folder by folder, so
// the folder of the previous record is remembered and most records cost one lookup by name.
class DSTreeBuilder {
public:
    explicit DSTreeBuilder(DSNode* root) : m_root(root) {}

    // `path` must be a safe item path (DSIsSafeItemPath).
    void apply(std::string_view path, int64_t size, uint8_t type, int64_t mtime, int64_t atime);

private:
    DSNode* folderFor(std::string_view folderPath);

    DSNode* m_root;
    std::string m_lastFolderPath;
    DSNode* m_lastFolder = nullptr;
};

// True for the kinds a snapshot file may hold.
bool DSIsStoredNodeType(uint64_t type);
