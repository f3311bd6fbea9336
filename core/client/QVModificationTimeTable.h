#pragma once

#include "core/sync/QVTransferRecord.h"
#include "platform/sqlite/Database.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

// The modification time the sync service last saw for each synced file, and
// the digest of its contents then when it was taken with the stamp the file
// had while it was read, kept in one SQLite table ("mtimes": filepath
// primary key, mtime double, digest text, ctime and inode integers).
//
// With no database path the table lives in a private in-memory database: each
// table starts empty and its contents end with it. Statements run one at a
// time (the connection is serialised by a lock), with every path bound as a
// parameter; "at or below a folder" compares whole components and characters
// literally, so /a/b covers /a/b/c but not /a/bc, and no character of a path
// is a wildcard.
//
// Failures are quiet: a database that cannot be opened makes every call do
// nothing (and mtimeOfFile answer 0); a failed statement changes nothing.
// Safe from any thread.
class QVModificationTimeTable {
public:
    // Empty path: a private in-memory database.
    explicit QVModificationTimeTable(const QString& databasePath = QString());
    ~QVModificationTimeTable();
    QVModificationTimeTable(const QVModificationTimeTable&) = delete;
    QVModificationTimeTable& operator=(const QVModificationTimeTable&) = delete;

    bool isOpen() const;

    // 0 when no row is stored for the path.
    double mtimeOfFile(const QString& path) const;
    // The hex SHA-1 stored with the time; empty when none was.
    QString digestOfFile(const QString& path) const;
    void setMtimeOfFile(const QString& path, double mtime, const QString& digest = QString(),
                        const std::optional<FileStamp>& stamp = std::nullopt);
    // The stamp stored with the digest; none when none was.
    std::optional<FileStamp> stampOfFile(const QString& path) const;
    // Replaces the stamp stored with the file's digest; nothing when no row is stored.
    void setStampOfFile(const QString& path, const FileStamp& stamp);
    // The visitor gets each file's record at or below the folder while the
    // table is held: it must not call back into the table.
    void forEachRecordAtOrBelow(const QString& folder, const std::function<void(const QVTransferRecord&)>& visit) const;
    // Removes the path's row and the rows of everything below it.
    void deleteMTimeOfFile(const QString& path);
    // Moves the row of a file, or the rows at and below a folder, to the new path.
    void updatePathOfFileInMTimeTable(const QString& oldPath, const QString& newPath);
    // Moves the path's row and every row below it, also where a folder has
    // a row of its own (a folder renamed with the files it holds).
    void updatePathsAtOrBelowInMTimeTable(const QString& oldPath, const QString& newPath);
    void truncateMTimeTable();

private:
    // With m_mutex held and the table open.
    void moveRowsAtOrBelow(const QString& oldPath, const QString& newPath);
    struct Row {
        double mtime = 0;
        QString digest;
        std::optional<FileStamp> stamp;
    };

    bool execute(const char* sql, const QStringList& values = {});
    void insertOrReplace(const QString& path, const Row& row);
    std::optional<Row> rowOf(const QString& path) const;
    void addMissingColumns();

    mutable std::mutex m_mutex;
    mutable platform::sqlite::Database m_db;
    // The statements of every transfer, prepared once (parsing them cost more
    // than running them) and reset after each use; declared after the
    // database, so they are finalized before it closes.
    mutable platform::sqlite::Statement m_insertOrReplace;
    mutable platform::sqlite::Statement m_selectRow;
};
