#pragma once

#include "platform/error/Error.h"
#include "platform/sqlite/Statement.h"

#include <QString>

#include <chrono>

struct sqlite3;

namespace platform::sqlite {

// One SQLite connection, closed with the object. Every store of the programs
// opens its file through here, so a new file is private to the user (0600;
// its folder is the caller's, made with paths::ensureFolder, 0700) and the
// busy time-out and journal mode are set in one place. Values reach SQL only through Statement's bound parameters.
//
// A Database is used by one thread at a time unless opened `serialized`.
class Database {
public:
    struct Options {
        // Creates the file when it does not exist (its folder must).
        bool create = true;
        // Write-ahead log: readers go on while another process writes.
        bool writeAheadLog = false;
        // How long a statement waits for another connection's lock; 0 fails at once.
        std::chrono::milliseconds busyTimeout{0};
        // SQLite's own lock around the connection, for use from several threads.
        bool serialized = false;
    };

    // The path that opens a private database in memory.
    static const QString kInMemory;

    Database() = default;
    ~Database();
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // False (and lastError() says why) when the file cannot be opened or set up.
    bool open(const QString& path, const Options& options);
    void close();
    bool isOpen() const { return m_db != nullptr; }

    // Runs SQL that takes no values (schema, pragmas, transaction control).
    bool execute(const char* sql);
    Statement prepare(const char* sql);

    qint64 lastInsertRowId() const;
    // The connection's last failure, `what` naming the step that failed.
    Error error(const QString& what) const;
    const Error& lastError() const { return m_lastError; }
    // The SQLite message of the last failure, for log lines.
    QString message() const;

    sqlite3* handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
    Error m_lastError;
};

// The domain of the errors above; codes are SQLite's extended result codes.
extern const QString kErrorDomain;

} // namespace platform::sqlite
