#pragma once

#include "core/history/BackupSetData.h"
#include "platform/error/Error.h"
#include "platform/sqlite/Database.h"
#include "platform/sqlite/Transaction.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// The SQLite file behind the backup-history store. The backup service writes
// it while the main application reads it, so it runs in WAL mode (readers and
// one writer at once) with a busy time-out that lets a process wait for the
// other's write instead of failing. All SQL uses bound parameters. Not
// thread-safe by itself: HistoryContext serialises every call.
class HistoryStore {
public:
    struct Row {
        qint64 rowId = 0;
        BackupSetData values;
    };
    // Which rows to read; an unset member matches every row.
    struct Filter {
        std::optional<QString> path;
        std::optional<QDateTime> completedDate;
    };

    HistoryStore() = default;
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Opens (creating when missing) the file and its table. On failure the
    // store stays closed and the error is kept in lastOpenError().
    bool open(const QString& filePath);
    bool isOpen() const { return m_db.isOpen(); }
    const platform::Error& lastOpenError() const { return m_openError; }

    // Rows in store order (by row id); nullopt when the read failed.
    std::optional<QList<Row>> select(const Filter& filter, platform::Error* error);

    // Writes, meant to run inside a transaction from beginWrite(): what it
    // holds is stored by commit(), and rolled back when it ends without one
    // (or the commit fails).
    std::unique_ptr<platform::sqlite::Transaction> beginWrite(platform::Error* error);
    bool commit(platform::sqlite::Transaction& transaction, platform::Error* error);
    std::optional<qint64> insertRow(const BackupSetData& values, platform::Error* error);
    bool updateRow(qint64 rowId, const BackupSetData& values, platform::Error* error);
    bool deleteRow(qint64 rowId, platform::Error* error);

private:
    bool addFailedItemsColumn();

    platform::sqlite::Database m_db;
    platform::Error m_openError;
};
