/*
 * Carries one SQLite statement from the database's cache through binding and stepping and back to
 * the cache, so the Database must outlive it. Parameters count from 1 and are bound before the
 * first step(); columns count from 0 and are read only while the last step() returned true. A
 * failed bind or step throws with the connection's own message.
 */
#include "devserver/store/Statement.h"

#include "devserver/store/Database.h"

#include <sqlite3.h>

namespace devserver {

namespace {

[[noreturn]] void fail(sqlite3* db, const char* what)
{
    throw DatabaseError(std::string(what) + ": " + sqlite3_errmsg(db));
}

} // namespace

// Members are initialised in the order they are declared, so m_sql must stay before m_statement:
// takePrepared() is handed the stored text.
Statement::Statement(Database& owner, std::string_view sql)
    : m_owner(&owner), m_db(owner.handle()), m_sql(sql), m_statement(owner.takePrepared(m_sql))
{
}

Statement::~Statement()
{
    if (m_statement)
        m_owner->givePrepared(std::move(m_sql), m_statement);
}

Statement::Statement(Statement&& other) noexcept
    : m_owner(other.m_owner), m_db(other.m_db), m_sql(std::move(other.m_sql)), m_statement(other.m_statement)
{
    // The destructor gives back only a non-null statement. Without this reset, both objects would
    // return the same one.
    other.m_statement = nullptr;
}

Statement& Statement::bind(int index, std::int64_t value)
{
    if (sqlite3_bind_int64(m_statement, index, value) != SQLITE_OK)
        fail(m_db, "bind");
    return *this;
}

Statement& Statement::bind(int index, double value)
{
    if (sqlite3_bind_double(m_statement, index, value) != SQLITE_OK)
        fail(m_db, "bind");
    return *this;
}

Statement& Statement::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the argument may be gone before step(). The
    // explicit length keeps any NUL bytes inside the text.
    if (sqlite3_bind_text64(m_statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        fail(m_db, "bind");
    return *this;
}

Statement& Statement::bind(int index, std::nullopt_t)
{
    if (sqlite3_bind_null(m_statement, index) != SQLITE_OK)
        fail(m_db, "bind");
    return *this;
}

Statement& Statement::bindBlob(int index, std::string_view bytes)
{
    if (sqlite3_bind_blob64(m_statement, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK)
        fail(m_db, "bind");
    return *this;
}

bool Statement::step()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    fail(m_db, "step");
}

void Statement::run()
{
    // Stepping to the end completes the statement; any rows it yields are discarded.
    while (step()) { }
}

std::int64_t Statement::int64(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

std::string Statement::text(int column) const
{
    // The pointer is fetched before the length, the order SQLite advises. It is null for SQL NULL
    // and for an empty blob, and both become an empty string; optionalText() tells NULL apart.
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    return bytes ? std::string(bytes, sqlite3_column_bytes(m_statement, column)) : std::string();
}

std::optional<std::string> Statement::optionalText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

} // namespace devserver
