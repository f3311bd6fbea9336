/*
 * Keeps a tree of items as flat rows keyed by full path, so a folder's contents are found by a
 * range of path text instead of parent links. Calls that return items share one column list, which
 * a helper turns into an Item by position, and the subtree calls share bounds built from one
 * prefix. The root is made up by find() and becomes an empty prefix in the range calls. No method
 * here opens a transaction, so a caller that needs several steps to succeed or fail together must
 * hold one.
 */
#include "devserver/store/FileTree.h"

#include <algorithm>
#include <ctime>

namespace devserver {

namespace {

// itemFromRow() reads these columns by index, so a change in their order or number must be made in
// both places. The trailing space lets a WHERE clause be appended directly.
constexpr const char* kItemColumns =
    "SELECT id, path, type, size, mtime, ctime, link_target, trash_origin, deleted_mark FROM items ";
// Paths below P lie in [P + "/", P + "0"): "0" is the byte after "/".
constexpr const char* kBelow = "account_id = ?1 AND path > ?2 AND path < ?3";

Item itemFromRow(const Statement& row)
{
    Item item;
    item.id = row.int64(0);
    item.path = row.text(1);
    item.type = static_cast<ItemType>(row.int64(2));
    item.size = row.int64(3);
    item.mtime = row.real(4);
    item.ctime = row.int64(5);
    item.linkTarget = row.optionalText(6);
    item.trashOrigin = row.optionalText(7);
    item.deletedMark = row.int64(8) != 0;
    return item;
}

// The root must become an empty prefix: the bounds are then "/" and "0", which take in "/a". Using
// "/" as the prefix would give "//" and "/0", and "/a" sorts after the second.
std::string prefixOf(const RemotePath& path)
{
    return path.isRoot() ? std::string() : path.str();
}

} // namespace

std::optional<Item> FileTree::find(const RemotePath& path)
{
    if (path.isRoot()) {
        Item root;
        root.path = path.str();
        root.type = ItemType::Directory;
        return root;
    }
    auto row = m_db.query(std::string(kItemColumns) + "WHERE account_id = ?1 AND path = ?2", m_accountId, path.str());
    if (!row.step())
        return std::nullopt;
    return itemFromRow(row);
}

std::optional<Item> FileTree::findById(std::int64_t id)
{
    auto row = m_db.query(std::string(kItemColumns) + "WHERE account_id = ?1 AND id = ?2", m_accountId, id);
    if (!row.step())
        return std::nullopt;
    return itemFromRow(row);
}

std::vector<Item> FileTree::descendants(const RemotePath& path)
{
    const std::string prefix = prefixOf(path);
    // For "/a" the bounds are "/a/" and "/a0". "/a/b" lies between them, while "/a" itself, "/a b"
    // and "/ab" fall outside.
    auto rows = m_db.query(std::string(kItemColumns) + "WHERE " + kBelow, m_accountId, prefix + "/", prefix + "0");
    std::vector<Item> items;
    while (rows.step())
        items.push_back(itemFromRow(rows));
    // Plain byte order would put "/a b" before "/a/b", because a space sorts below the slash. The
    // sort uses the tree order instead, so each folder is followed directly by its contents.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return treeOrderLess(a.path, b.path); });
    return items;
}

bool FileTree::hasChildren(const RemotePath& path)
{
    const std::string prefix = prefixOf(path);
    return m_db.query(std::string("SELECT 1 FROM items WHERE ") + kBelow + " LIMIT 1", m_accountId, prefix + "/",
                   prefix + "0")
        .step();
}

// The creation time is the server's clock at this moment, while mtime is whatever the caller
// passes. The trash origin and deleted mark are not named, so the table's defaults apply. Neither
// the parent nor its type is looked up here.
std::int64_t FileTree::insert(const RemotePath& path, ItemType type, std::int64_t size, double mtime,
    const std::optional<std::string>& linkTarget)
{
    m_db.run("INSERT INTO items(account_id, path, type, size, mtime, ctime, link_target) "
             "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        m_accountId, path.str(), static_cast<int>(type), size, mtime, static_cast<std::int64_t>(std::time(nullptr)),
        linkTarget);
    return m_db.lastInsertId();
}

std::int64_t FileTree::insertDirectory(const RemotePath& path, double mtime)
{
    return insert(path, ItemType::Directory, 0, mtime, std::nullopt);
}

std::int64_t FileTree::insertFile(const RemotePath& path, std::int64_t size, double mtime)
{
    return insert(path, ItemType::File, size, mtime, std::nullopt);
}

std::int64_t FileTree::insertSymlink(const RemotePath& path, const std::string& target, double mtime)
{
    // The size is the target's length in bytes: "../x" gives 4.
    return insert(path, ItemType::Symlink, static_cast<std::int64_t>(target.size()), mtime, target);
}

// Like the other setters that take an id, this does not filter by account, so the id must come
// from a lookup in this account. An id without a row changes nothing and raises no error.
void FileTree::setSizeAndMtime(std::int64_t id, std::int64_t size, double mtime)
{
    m_db.run("UPDATE items SET size = ?2, mtime = ?3 WHERE id = ?1", id, size, mtime);
}

void FileTree::setMtime(std::int64_t id, double mtime)
{
    m_db.run("UPDATE items SET mtime = ?2 WHERE id = ?1", id, mtime);
}

void FileTree::setTrashOrigin(std::int64_t id, const std::optional<std::string>& origin)
{
    m_db.run("UPDATE items SET trash_origin = ?2 WHERE id = ?1", id, origin);
}

void FileTree::setDeletedMark(const RemotePath& path, bool marked)
{
    const std::string prefix = prefixOf(path);
    // The shared range condition claims ?1 to ?3 for the account and the bounds, so the mark and
    // the item's own path have to follow as ?4 and ?5.
    m_db.run(std::string("UPDATE items SET deleted_mark = ?4 WHERE (account_id = ?1 AND path = ?5) OR (") + kBelow
            + ")",
        m_accountId, prefix + "/", prefix + "0", marked, path.str());
}

void FileTree::move(const RemotePath& from, const RemotePath& to)
{
    // The destination is free (the callers check), so no rewritten path can
    // meet a row that still holds it.
    std::vector<Item> items = descendants(from);
    // The range leaves out the item itself, so it is added in front. The whole list is in memory
    // before the first update, so rewriting paths cannot disturb a scan that is still running.
    if (auto self = find(from))
        items.insert(items.begin(), *self);
    for (const Item& item : items) {
        // Moving "/a" to "/b/c" turns "/a/x" into "/b/c/x". A result that is too long throws,
        // possibly after earlier rows were rewritten, so undoing those is up to the caller's
        // transaction.
        const RemotePath newPath = RemotePath::stored(item.path).rebased(from, to);
        m_db.run("UPDATE items SET path = ?2 WHERE id = ?1", item.id, newPath.str());
    }
}

void FileTree::removeSubtree(const RemotePath& path)
{
    const std::string prefix = prefixOf(path);
    m_db.run(std::string("DELETE FROM items WHERE ") + kBelow, m_accountId, prefix + "/", prefix + "0");
    m_db.run("DELETE FROM items WHERE account_id = ?1 AND path = ?2", m_accountId, path.str());
}

} // namespace devserver
