/*
 * Wraps one SQLite connection with a pool of prepared statements and with transactions built on
 * savepoints. A statement leaves the pool while in use and comes back reset, so the same SQL text
 * can be active several times at once. Failures here surface as DatabaseError, except while a
 * transaction is being undone.
 */
#include "devserver/store/Database.h"

#include <sqlite3.h>

namespace devserver {

namespace {

constexpr int kBusyTimeoutMs = 10000;

} // namespace

Database::Database(const std::string& path)
{
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and must be closed.
        // The text is copied first because closing frees it.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        throw DatabaseError("cannot open " + path + ": " + message);
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    exec("PRAGMA foreign_keys=ON");
}

Database::~Database()
{
    // sqlite3_close refuses while statements are unfinalized, so the pool is emptied first.
    for (auto& [sql, statements] : m_prepared) {
        for (sqlite3_stmt* statement : statements)
            sqlite3_finalize(statement);
    }
    sqlite3_close(m_db);
}

sqlite3_stmt* Database::takePrepared(const std::string& sql)
{
    auto kept = m_prepared.find(sql);
    if (kept != m_prepared.end() && !kept->second.empty()) {
        sqlite3_stmt* statement = kept->second.back();
        kept->second.pop_back();
        return statement;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK)
        throw DatabaseError("prepare: " + std::string(sqlite3_errmsg(m_db)));
    return statement;
}

void Database::givePrepared(std::string sql, sqlite3_stmt* statement)
{
    // A reset ends the statement's read but keeps its bound values; clearing them stops old
    // parameters from reaching the next user.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    m_prepared[std::move(sql)].push_back(statement);
}

void Database::exec(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        throw DatabaseError(text);
    }
}

std::int64_t Database::lastInsertId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

Database::Transaction::Transaction(Database& db) : m_db(db), m_name("sp" + std::to_string(++db.m_savepoints))
{
    m_db.exec(("SAVEPOINT " + m_name).c_str());
}

Database::Transaction::~Transaction()
{
    if (!m_done) {
        try {
            // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then removes
            // it.
            m_db.exec(("ROLLBACK TO " + m_name).c_str());
            m_db.exec(("RELEASE " + m_name).c_str());
        } catch (const DatabaseError&) {
            // Nothing more can be done while unwinding; the connection stays usable.
        }
    }
    --m_db.m_savepoints;
}

void Database::Transaction::commit()
{
    // Releasing an inner savepoint only merges it into the outer one; the outermost release
    // commits. If it throws, m_done stays false and the destructor rolls back.
    m_db.exec(("RELEASE " + m_name).c_str());
    m_done = true;
}

} // namespace devserver
