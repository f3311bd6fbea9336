#pragma once

#include "devserver/store/Statement.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace devserver {

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One SQLite connection. The server serialises its use under the file-space
// lock; other processes (the add-account command) may open the same file, so
// the journal is WAL and a busy connection waits instead of failing.
class Database {
public:
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    template <typename... Args>
    Statement query(std::string_view sql, const Args&... args)
    {
        Statement statement(*this, sql);
        statement.bindAll(args...);
        return statement;
    }
    template <typename... Args>
    void run(std::string_view sql, const Args&... args)
    {
        query(sql, args...).run();
    }
    void exec(const char* sql);
    std::int64_t lastInsertId() const;

    // Prepared statements are kept by their text and used again: the server
    // runs the same few statements for every request.
    sqlite3* handle() const { return m_db; }
    sqlite3_stmt* takePrepared(const std::string& sql);
    void givePrepared(std::string sql, sqlite3_stmt* statement);

    // Rolls back unless commit() was called; nests by savepoints.
    class Transaction {
    public:
        explicit Transaction(Database& db);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        Database& m_db;
        std::string m_name;
        bool m_done = false;
    };

private:
    sqlite3* m_db = nullptr;
    int m_savepoints = 0;
    std::unordered_map<std::string, std::vector<sqlite3_stmt*>> m_prepared;
};

} // namespace devserver
