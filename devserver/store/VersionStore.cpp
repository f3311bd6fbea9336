/*
 * Keeps the rows that tie a file's item to its stored contents. Row ids stand for age: the highest
 * id of an item is its current version. A version row knows only its item, so questions about an
 * account or a path join the items table. Only rows are changed here, so a caller that deletes a
 * subtree and its content files must collect the blob ids while the item rows still exist.
 */
#include "devserver/store/VersionStore.h"

namespace devserver {

namespace {

constexpr const char* kVersionColumns = "SELECT id, item_id, blob, size, mtime, created, md5, sha1, upload_id FROM versions ";

// Fills Version by position, so the column list, these reads and the struct's fields must keep the
// same order.
Version versionFromRow(const Statement& row)
{
    return Version {row.int64(0), row.int64(1), row.text(2), row.int64(3), row.real(4), row.int64(5), row.text(6),
        row.text(7), row.optionalText(8)};
}

} // namespace

// The id in the argument is ignored; the row's new id is returned.
std::int64_t VersionStore::add(const Version& version)
{
    m_db.run("INSERT INTO versions(item_id, blob, size, mtime, created, md5, sha1, upload_id) "
             "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        version.itemId, version.blob, version.size, version.mtime, version.created, version.md5, version.sha1,
        version.uploadId);
    return m_db.lastInsertId();
}

std::optional<Version> VersionStore::byId(std::int64_t id)
{
    auto row = m_db.query(std::string(kVersionColumns) + "WHERE id = ?1", id);
    if (!row.step())
        return std::nullopt;
    return versionFromRow(row);
}

std::optional<Version> VersionStore::latest(std::int64_t itemId)
{
    // Newest means the highest id, not the latest mtime, so an upload with an old modification
    // time still becomes current.
    auto row = m_db.query(std::string(kVersionColumns) + "WHERE item_id = ?1 ORDER BY id DESC LIMIT 1", itemId);
    if (!row.step())
        return std::nullopt;
    return versionFromRow(row);
}

std::vector<Version> VersionStore::of(std::int64_t itemId)
{
    auto rows = m_db.query(std::string(kVersionColumns) + "WHERE item_id = ?1 ORDER BY id", itemId);
    std::vector<Version> versions;
    while (rows.step())
        versions.push_back(versionFromRow(rows));
    return versions;
}

void VersionStore::setDigests(std::int64_t id, const std::string& md5, const std::string& sha1)
{
    m_db.run("UPDATE versions SET md5 = ?2, sha1 = ?3 WHERE id = ?1", id, md5, sha1);
}

// Removing the newest version makes latest() fall back to the next highest id. The item's own size
// and mtime are not adjusted here.
void VersionStore::remove(std::int64_t id)
{
    m_db.run("DELETE FROM versions WHERE id = ?1", id);
}

std::vector<std::string> VersionStore::blobsBelow(std::int64_t accountId, const std::string& path)
{
    // The root becomes an empty prefix, as in FileTree. The path itself is matched too, so a
    // single file works: "/a" takes in "/a" and "/a/x" but not "/ab". The result has one entry per
    // version.
    const std::string prefix = path == "/" ? std::string() : path;
    auto rows = m_db.query("SELECT v.blob FROM versions v JOIN items i ON i.id = v.item_id "
                           "WHERE i.account_id = ?1 AND (i.path = ?2 OR (i.path > ?3 AND i.path < ?4))",
        accountId, path, prefix + "/", prefix + "0");
    std::vector<std::string> blobs;
    while (rows.step())
        blobs.push_back(rows.text(0));
    return blobs;
}

std::int64_t VersionStore::storedBytes(std::int64_t accountId)
{
    // Older versions count as well as current ones. SUM over no rows is NULL, which COALESCE turns
    // into 0, and an aggregate without GROUP BY yields exactly one row, so the result of step()
    // needs no test.
    auto row = m_db.query("SELECT COALESCE(SUM(v.size), 0) FROM versions v JOIN items i ON i.id = v.item_id "
                          "WHERE i.account_id = ?1",
        accountId);
    row.step();
    return row.int64(0);
}

} // namespace devserver
