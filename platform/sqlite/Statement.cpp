/*
 * Runs one SQL statement through SQLite's C API and turns its result codes into a null handle, a
 * Step or a bool. A statement is prepared in the constructor, bound, stepped, and its columns are
 * read while the row is current. reset() makes it ready to run again without dropping the bound
 * values.
 */
#include "platform/sqlite/Statement.h"

#include <sqlite3.h>

#include <utility>

namespace platform::sqlite {

Statement::Statement(sqlite3* db, const char* sql)
{
    // -1 lets SQLite read the SQL up to its terminating zero. With a null db nothing is prepared
    // and the statement stays invalid, as it does after a syntax error.
    if (db && sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

Statement::~Statement()
{
    sqlite3_finalize(m_statement);
}

Statement::Statement(Statement&& other) noexcept : m_statement(std::exchange(other.m_statement, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept
{
    // Without this check a self-move would finalize the statement it is meant to keep.
    if (this != &other) {
        sqlite3_finalize(m_statement);
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

void Statement::bind(int index, const QString& text)
{
    // Null and empty differ: a null QString is stored as NULL, an empty one as text of length
    // zero.
    if (text.isNull()) {
        bindNull(index);
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    bind(index, std::string_view(utf8.constData(), size_t(utf8.size())));
}

void Statement::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns; the QString overload
    // relies on this, since its UTF-8 buffer dies on return.
    sqlite3_bind_text64(m_statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Statement::bind(int index, qint64 number)
{
    sqlite3_bind_int64(m_statement, index, number);
}

void Statement::bind(int index, double number)
{
    sqlite3_bind_double(m_statement, index, number);
}

void Statement::bindNull(int index)
{
    sqlite3_bind_null(m_statement, index);
}

void Statement::bind(int firstIndex, const QStringList& texts)
{
    // Two texts with firstIndex 2 fill ?2 and ?3; an empty list binds nothing.
    for (qsizetype i = 0; i < texts.size(); ++i)
        bind(firstIndex + int(i), texts[i]);
}

int Statement::parameterIndex(const char* name) const
{
    return sqlite3_bind_parameter_index(m_statement, name);
}

Statement::Step Statement::step()
{
    switch (sqlite3_step(m_statement)) {
    case SQLITE_ROW:
        return Step::Row;
    case SQLITE_DONE:
        return Step::Done;
    default:
        return Step::Failed;
    }
}

bool Statement::run()
{
    Step result;
    while ((result = step()) == Step::Row) {
    }
    // reset() repeats a failure's code; the step's result is what counts.
    sqlite3_reset(m_statement);
    return result == Step::Done;
}

void Statement::reset()
{
    sqlite3_reset(m_statement);
}

void Statement::clearBindings()
{
    sqlite3_clear_bindings(m_statement);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_statement);
}

std::string_view Statement::columnName(int column) const
{
    const char* name = sqlite3_column_name(m_statement, column);
    return name ? std::string_view(name) : std::string_view();
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

QString Statement::text(int column) const
{
    if (isNull(column))
        return {};
    const std::string_view view = textView(column);
    return QString::fromUtf8(view.data(), qsizetype(view.size()));
}

std::string_view Statement::textView(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    // Text is fetched before the byte count, because sqlite3_column_text may convert the value and
    // the count must be that of the converted UTF-8.
    return data ? std::string_view(data, size_t(sqlite3_column_bytes(m_statement, column))) : std::string_view();
}

qint64 Statement::int64(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

} // namespace platform::sqlite
