/*
 * Appends changes to one table and reads them back per account, with the row id serving as the
 * cursor, so an account's cursors rise but may have gaps.
 */
#include "devserver/store/ChangeLog.h"

#include <limits>

namespace devserver {

void ChangeLog::record(const char* type, const std::string& path, const Item& metadata,
    const std::optional<std::string>& additionalPath)
{
    m_db.run("INSERT INTO changes(account_id, type, path, additional_path, directory, symlink, mtime, size) "
             "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        m_accountId, type, path, additionalPath, metadata.isDirectory(), metadata.isSymlink(), metadata.mtime,
        metadata.size);
    // The row is already inserted when this throws, so undoing it is left to the caller's
    // transaction.
    if (m_db.lastInsertId() > std::numeric_limits<std::int32_t>::max())
        throw DatabaseError("change cursors are exhausted");
}

std::vector<Change> ChangeLog::since(std::int32_t cursor, int limit)
{
    // Pages follow on from the last cursor received: with changes 5, 8 and 9, since(5, 1) gives 8
    // and since(8, 1) gives 9.
    auto rows = m_db.query("SELECT cursor, type, path, additional_path, directory, symlink, mtime, size FROM changes "
                           "WHERE account_id = ?1 AND cursor > ?2 ORDER BY cursor LIMIT ?3",
        m_accountId, cursor, limit);
    std::vector<Change> changes;
    while (rows.step()) {
        changes.push_back(Change {static_cast<std::int32_t>(rows.int64(0)), rows.text(1), rows.text(2),
            rows.optionalText(3), rows.int64(4) != 0, rows.int64(5) != 0, rows.real(6), rows.int64(7)});
    }
    return changes;
}

std::int32_t ChangeLog::current()
{
    auto row = m_db.query("SELECT MAX(cursor) FROM changes WHERE account_id = ?1", m_accountId);
    // MAX over no rows still yields one row, holding NULL.
    if (!row.step() || row.isNull(0))
        return kBaseCursor;
    return static_cast<std::int32_t>(row.int64(0));
}

} // namespace devserver
