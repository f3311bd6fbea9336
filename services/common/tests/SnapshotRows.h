/*
 * Reads the table over a read-only connection of its own, so a test sees committed rows and the
 * look itself neither creates nor changes the database.
 */
#pragma once

#include <QFile>
#include <QStringList>

#include <sqlite3.h>

// The rows of a snapshot database's SNAPSHOT table as "<PATH> <TYPE> <SIZE>", by path.
inline QStringList snapshotRows(const QString& databasePath)
{
    QStringList rows;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT PATH, TYPE, SIZE FROM SNAPSHOT ORDER BY PATH", -1, &statement, nullptr);
    // A statement that could not be prepared is null, so the result is an empty list;
    // sqlite3_finalize() accepts null too.
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        rows << QStringLiteral("%1 %2 %3")
                    .arg(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))))
                    .arg(sqlite3_column_int(statement, 1))
                    .arg(sqlite3_column_int64(statement, 2));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}
