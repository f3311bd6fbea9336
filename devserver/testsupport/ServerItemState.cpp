/*
 * Looks up one item by querying the server's SQLite file directly through a short-lived read-only
 * connection. A failure to open or query leaves the defaults, so it looks the same as a missing
 * item.
 */
#include "devserver/testsupport/ServerItemState.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

namespace devserver::testing {

ServerItemState ServerItemState::read(const QString& dataFolder, const QString& remotePath)
{
    ServerItemState state;
    const QString connection = QUuid::createUuid().toString();
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        database.setDatabaseName(dataFolder + QStringLiteral("/devserver.sqlite"));
        database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (database.open()) {
            QSqlQuery query(database);
            query.prepare(QStringLiteral("SELECT i.deleted_mark, (SELECT COUNT(*) FROM versions v WHERE v.item_id = i.id) "
                                         "FROM items i WHERE i.path = ?"));
            query.addBindValue(remotePath);
            if (query.exec() && query.next()) {
                state.exists = true;
                state.deletedMark = query.value(0).toBool();
                state.versions = query.value(1).toInt();
            }
        }
    }
    // The block above has already destroyed the query and database objects; Qt requires that
    // nothing still uses a connection when it is removed.
    QSqlDatabase::removeDatabase(connection);
    return state;
}

} // namespace devserver::testing
