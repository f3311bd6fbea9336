#pragma once

#include "devserver/store/Database.h"
#include "devserver/store/Item.h"
#include "devserver/store/RemotePath.h"

#include <vector>

namespace devserver {

// The items of one account's file space: rows keyed by path. Moves rewrite the
// paths of a whole subtree; contents are not touched (they live by id).
class FileTree {
public:
    FileTree(Database& db, std::int64_t accountId) : m_db(db), m_accountId(accountId) { }

    // The root is always there, as a folder with id 0.
    std::optional<Item> find(const RemotePath& path);
    std::optional<Item> findById(std::int64_t id);
    // Everything strictly below the path, in depth-first order.
    std::vector<Item> descendants(const RemotePath& path);
    bool hasChildren(const RemotePath& path);

    std::int64_t insertDirectory(const RemotePath& path, double mtime);
    std::int64_t insertFile(const RemotePath& path, std::int64_t size, double mtime);
    std::int64_t insertSymlink(const RemotePath& path, const std::string& target, double mtime);

    void setSizeAndMtime(std::int64_t id, std::int64_t size, double mtime);
    void setMtime(std::int64_t id, double mtime);
    void setTrashOrigin(std::int64_t id, const std::optional<std::string>& origin);
    void setDeletedMark(const RemotePath& path, bool marked);
    // Moves the item at `from` and everything below it to `to`.
    void move(const RemotePath& from, const RemotePath& to);
    // Removes the item and everything below it (their versions go with them).
    void removeSubtree(const RemotePath& path);

private:
    std::int64_t insert(const RemotePath& path, ItemType type, std::int64_t size, double mtime,
        const std::optional<std::string>& linkTarget);

    Database& m_db;
    std::int64_t m_accountId;
};

} // namespace devserver
