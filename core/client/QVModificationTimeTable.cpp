#include "core/client/QVModificationTimeTable.h"

#include "platform/log/Log.h"
#include "platform/paths/PathContainment.h"
#include "platform/sqlite/Transaction.h"

#include <QList>
#include <QPair>

namespace {

const char* const kCreateTable = "CREATE TABLE IF NOT EXISTS main.mtimes (filepath VARCHAR PRIMARY KEY, mtime double)";
const char* const kSelectMtime = "SELECT mtime FROM main.mtimes WHERE filepath=?";
const char* const kInsertOrReplace = "INSERT OR REPLACE INTO main.mtimes (filepath,mtime) VALUES (?,?)";
const char* const kDeleteRow = "DELETE FROM main.mtimes WHERE filepath=?";
const char* const kPathColumn = "filepath";
const QByteArray kDeleteAtOrBelow =
    "DELETE FROM main.mtimes WHERE " + platform::paths::sqlAtOrBelow(kPathColumn, 1);
const QByteArray kSelectAtOrBelow =
    "SELECT filepath, mtime FROM main.mtimes WHERE " + platform::paths::sqlAtOrBelow(kPathColumn, 1) +
    " ORDER BY rowid";
const char* const kDeleteAll = "DELETE FROM main.mtimes";

} // namespace

using platform::sqlite::Statement;

QVModificationTimeTable::QVModificationTimeTable(const QString& databasePath)
{
    const QString file = databasePath.isEmpty() ? platform::sqlite::Database::kInMemory : databasePath;
    if (!m_db.open(file, {})) {
        QV_LOG("Cannot open the modification-time database: %s", qPrintable(m_db.lastError().message));
        return;
    }
    execute(kCreateTable);
}

QVModificationTimeTable::~QVModificationTimeTable() = default;

bool QVModificationTimeTable::isOpen() const
{
    return m_db.isOpen();
}

bool QVModificationTimeTable::execute(const char* sql, const QStringList& values)
{
    Statement statement = m_db.prepare(sql);
    if (!statement.isValid())
        return false;
    statement.bind(1, values);
    return statement.run();
}

void QVModificationTimeTable::insertOrReplace(const QString& path, double mtime)
{
    Statement statement = m_db.prepare(kInsertOrReplace);
    statement.bind(1, path);
    statement.bind(2, mtime);
    statement.run();
}

double QVModificationTimeTable::mtimeOfFile(const QString& path) const
{
    std::lock_guard lock(m_mutex);
    Statement statement = m_db.prepare(kSelectMtime);
    statement.bind(1, path);
    return statement.isValid() && statement.step() == Statement::Step::Row ? statement.real(0) : 0;
}

void QVModificationTimeTable::setMtimeOfFile(const QString& path, double mtime)
{
    std::lock_guard lock(m_mutex);
    insertOrReplace(path, mtime);
}

void QVModificationTimeTable::deleteMTimeOfFile(const QString& path)
{
    std::lock_guard lock(m_mutex);
    execute(kDeleteAtOrBelow.constData(), platform::paths::sqlAtOrBelowValues(path));
}

void QVModificationTimeTable::updatePathOfFileInMTimeTable(const QString& oldPath, const QString& newPath)
{
    std::lock_guard lock(m_mutex);
    if (!m_db.isOpen())
        return;
    {
        Statement file = m_db.prepare(kSelectMtime);
        if (!file.isValid())
            return;
        file.bind(1, oldPath);
        if (file.step() == Statement::Step::Row) {
            const double mtime = file.real(0);
            execute(kDeleteRow, {oldPath});
            insertOrReplace(newPath, mtime);
            return;
        }
    }
    // A folder: every row at or below it moves, read first, then rewritten.
    QList<QPair<QString, double>> rows;
    {
        Statement below = m_db.prepare(kSelectAtOrBelow.constData());
        if (!below.isValid())
            return;
        below.bind(1, platform::paths::sqlAtOrBelowValues(oldPath));
        while (below.step() == Statement::Step::Row)
            rows.append({below.text(0), below.real(1)});
    }
    platform::sqlite::Transaction transaction(m_db);
    for (const auto& [oldFilePath, mtime] : rows) {
        execute(kDeleteRow, {oldFilePath});
        insertOrReplace(newPath + oldFilePath.mid(oldPath.size()), mtime);
    }
    transaction.commit();
}

void QVModificationTimeTable::truncateMTimeTable()
{
    std::lock_guard lock(m_mutex);
    execute(kDeleteAll);
}
