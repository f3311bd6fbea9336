/*
 * Wraps one SQLite connection, from opening and set-up to closing. open first makes a private file
 * if asked, then opens it, sets the busy time-out and switches the journal mode; a failure on the
 * way closes the connection again. Failed steps leave their reason in m_lastError, which close
 * does not clear, so it can still be read afterwards.
 */
#include "platform/sqlite/Database.h"

#include "platform/sqlite/Statement.h"

#include <QFile>

#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform::sqlite {

const QString kErrorDomain = QStringLiteral("SQLite");
const QString Database::kInMemory = QStringLiteral(":memory:");

namespace {

constexpr mode_t kPrivateFileMode = 0600;

// SQLite would create the file with the process's umask (often 0644) and give
// its journal files the same mode; an empty file made here first is a valid
// empty database that keeps ours.
bool createPrivateFile(const QString& path)
{
    // O_EXCL makes the call fail with EEXIST when the path is taken. That counts as success, and
    // the existing file keeps its contents and mode.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          kPrivateFileMode);
    if (fd < 0)
        return errno == EEXIST;
    ::close(fd);
    return true;
}

} // namespace

Database::~Database()
{
    close();
}

Database::Database(Database&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_lastError(std::move(other.m_lastError))
{
}

Database& Database::operator=(Database&& other) noexcept
{
    if (this != &other) {
        // Closes the connection held so far, which would leak if its pointer were simply
        // overwritten.
        close();
        m_db = std::exchange(other.m_db, nullptr);
        m_lastError = std::move(other.m_lastError);
    }
    return *this;
}

bool Database::open(const QString& path, const Options& options)
{
    // Opening again replaces the earlier connection, even if the new open then fails.
    close();
    const bool inMemory = path == kInMemory;
    if (options.create && !inMemory && !createPrivateFile(path)) {
        m_lastError = Error(kErrorDomain, SQLITE_CANTOPEN, QStringLiteral("cannot create ") + path);
        return false;
    }
    int flags = SQLITE_OPEN_READWRITE | (options.create ? SQLITE_OPEN_CREATE : 0);
    flags |= options.serialized ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX;
    const int result = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr);
    if (result != SQLITE_OK) {
        // SQLite hands out a connection even when opening fails, except when memory runs out. The
        // message belongs to that connection, so it is read before close.
        m_lastError = m_db ? error(QStringLiteral("open ") + path)
                           : Error(kErrorDomain, result, QStringLiteral("open ") + path + QStringLiteral(": no memory"));
        close();
        return false;
    }
    sqlite3_extended_result_codes(m_db, 1);
    if (options.busyTimeout.count() > 0)
        sqlite3_busy_timeout(m_db, int(options.busyTimeout.count()));
    if (options.writeAheadLog && !execute("PRAGMA journal_mode=WAL")) {
        close();
        return false;
    }
    return true;
}

void Database::close()
{
    // Accepts null, so closing twice is harmless. With statements still unfinished, SQLite keeps
    // the connection until the last one is finalized.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool Database::execute(const char* sql)
{
    if (!m_db) {
        m_lastError = error(QString::fromUtf8(sql));
        return false;
    }
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    m_lastError = error(QString::fromUtf8(sql));
    return false;
}

Statement Database::prepare(const char* sql)
{
    Statement statement(m_db, sql);
    if (!statement.isValid())
        m_lastError = error(QString::fromUtf8(sql));
    return statement;
}

qint64 Database::lastInsertRowId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

Error Database::error(const QString& what) const
{
    if (!m_db)
        return Error(kErrorDomain, SQLITE_MISUSE, what + QStringLiteral(": the database is not open"));
    // Code and message describe the connection's latest call, so this must run before another call
    // on it.
    return Error(kErrorDomain, sqlite3_extended_errcode(m_db), what + QStringLiteral(": ") + message());
}

QString Database::message() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("the database is not open");
}

} // namespace platform::sqlite
