#pragma once

#include "core/snapshot/scan_utils.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace snapshot_test {

// One item of an in-memory tree: its path from the root, kind, size and modification time.
struct Item {
    std::string path;
    uint8_t type = DSNodeTypeFile;
    int64_t size = 0;
    int64_t mtime = 0;
};

inline Item dir(std::string path, int64_t mtime = 0)
{
    return {std::move(path), DSNodeTypeDirectory, 0, mtime};
}

inline Item file(std::string path, int64_t size, int64_t mtime)
{
    return {std::move(path), DSNodeTypeFile, size, mtime};
}

inline Item symlinkItem(std::string path, int64_t size, int64_t mtime)
{
    return {std::move(path), DSNodeTypeSymlink, size, mtime};
}

// A root holding the items (missing folders on the way are created).
inline DSNodePtr tree(std::initializer_list<Item> items)
{
    DSNodePtr root = DSNodeCreate("/", 0, 0, 0, DSNodeTypeDirectory);
    for (const Item& item : items) {
        DSNode* node = _find(item.path, root.get(), true, item.type);
        node->size = item.size;
        node->mtime = item.mtime;
    }
    return root;
}

// Every item below the node as "path type size mtime atime", depth first.
inline void describe(const DSNode* node, std::vector<std::string>* lines)
{
    for (const DSNode* child : node->children()) {
        lines->push_back(DSNodeCreateStringWithFullPath(child) + " " + std::to_string(child->type) + " " +
                         std::to_string(child->size) + " " + std::to_string(child->mtime) + " " +
                         std::to_string(child->atime));
        describe(child, lines);
    }
}

inline std::vector<std::string> describe(const DSNode* node)
{
    std::vector<std::string> lines;
    if (node)
        describe(node, &lines);
    return lines;
}

inline bool writeFile(const QString& path, const QByteArray& content)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(content) == content.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

inline std::string bytes(const QString& text)
{
    return text.toStdString();
}

} // namespace snapshot_test
