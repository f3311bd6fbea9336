/*
 * Reads the devserver's SQLite store and its blob files directly from the data folder. Each query
 * goes through one helper, which opens a short-lived read-only connection and passes rows to a
 * lambda that builds the result. The rows name blobs, whose contents are then loaded from disk.
 * Nothing is cached, so every call sees the store as it is at that moment.
 */
#include "services/sync/tests/ServerFileSpace.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <functional>

namespace {

constexpr int kDirectoryType = 1;
constexpr int kFileType = 2;

// Runs one query on a read-only connection of its own, with the length of
// the prefix "folder/" and the prefix bound in that order, and hands each row
// to `row`.
void eachRow(const QString& dataFolder, const QString& sql, const QString& remoteFolder,
             const std::function<void(const QSqlQuery&)>& row)
{
    // Qt keeps connections in a registry by name, so a fresh UUID keeps one call from replacing
    // another's connection.
    const QString connection = QUuid::createUuid().toString();
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        database.setDatabaseName(dataFolder + QStringLiteral("/devserver.sqlite"));
        database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (database.open()) {
            QSqlQuery query(database);
            query.prepare(sql);
            // The placeholders are positional, so the length must be bound before the text. For
            // "/t" they are 3 and "/t/", which matches "/t/a" but neither "/t" itself nor "/tx/a".
            query.addBindValue(remoteFolder.size() + 1);
            query.addBindValue(remoteFolder + u'/');
            if (!query.exec())
                qWarning("The server's store cannot be read: %s", qPrintable(query.lastError().text()));
            while (query.next())
                row(query);
        }
    }
    // The inner block has already destroyed the query and the database handle; Qt requires that
    // before a connection is removed.
    QSqlDatabase::removeDatabase(connection);
}

// Items strictly below the folder.
const QString kBelow = QStringLiteral("substr(i.path, 1, ?) = ?");

} // namespace

ServerFileSpace::ServerFileSpace(QString dataFolder) : m_dataFolder(std::move(dataFolder)) {}

QByteArray ServerFileSpace::digestOf(const QByteArray& contents)
{
    return QCryptographicHash::hash(contents, QCryptographicHash::Sha1).toHex();
}

QByteArray ServerFileSpace::blob(const QString& id) const
{
    // A blob that cannot be opened reads as empty contents.
    QFile file(m_dataFolder + QStringLiteral("/blobs/") + id);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

FolderState ServerFileSpace::tree(const QString& remoteFolder) const
{
    FolderState state;
    // The subquery takes the version with the highest id as the current one.
    const QString sql = QStringLiteral(
        "SELECT i.path, i.type, (SELECT v.blob FROM versions v WHERE v.item_id = i.id ORDER BY v.id DESC LIMIT 1) "
        "FROM items i WHERE ") + kBelow;
    eachRow(m_dataFolder, sql, remoteFolder, [&](const QSqlQuery& row) {
        const QString relative = row.value(0).toString().mid(remoteFolder.size() + 1);
        if (row.value(1).toInt() == kDirectoryType)
            state.folders.insert(relative);
        else if (row.value(1).toInt() == kFileType)
            state.files[relative] = blob(row.value(2).toString());
    });
    return state;
}

std::set<QByteArray> ServerFileSpace::versionDigests(const QString& remoteFolder) const
{
    std::set<QByteArray> digests;
    const QString sql = QStringLiteral("SELECT v.blob FROM versions v JOIN items i ON i.id = v.item_id WHERE ") + kBelow;
    eachRow(m_dataFolder, sql, remoteFolder, [&](const QSqlQuery& row) { digests.insert(digestOf(blob(row.value(0).toString()))); });
    return digests;
}

bool ServerFileSpace::isReceiving(const QString& remotePath) const
{
    bool receiving = false;
    const QString folder = remotePath.left(remotePath.lastIndexOf(u'/'));
    // The alias must be i, because the shared condition tests i.path.
    const QString sql = QStringLiteral("SELECT i.path, i.received FROM uploads i WHERE ") + kBelow;
    eachRow(m_dataFolder, sql, folder, [&](const QSqlQuery& row) {
        // The condition also matches other uploads below the parent folder, so the path is
        // compared exactly; an upload with no bytes received yet does not count.
        receiving = receiving || (row.value(0).toString() == remotePath && row.value(1).toLongLong() > 0);
    });
    return receiving;
}
