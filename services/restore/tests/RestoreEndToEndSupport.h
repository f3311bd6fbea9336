#pragma once

#include "platform/testsupport/ServiceBusPolling.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <chrono>
#include <future>
#include <memory>

// Helpers of the restore service's end-to-end tests: polling with the event
// loop running, files, the bus, and what the stand-in server keeps.
namespace restoree2e {

using platform::testing::passToActivatedServices;
using platform::testing::pollUntil;

inline bool writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline bool serviceRuns(const QString& name)
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
}

// Waits for the answer of a reply method; an empty value when none comes in time.
template <typename T, typename Call>
T replyOf(Call call)
{
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    call([promise](const T& value) { promise->set_value(value); });
    return future.wait_for(std::chrono::seconds(20)) == std::future_status::ready ? future.get() : T();
}

// The version paths ("<path>#<id>") the server keeps of a file, oldest first.
inline QStringList serverVersionPaths(const QString& dataFolder, const QString& remotePath)
{
    QStringList paths;
    const QString connection = QUuid::createUuid().toString();
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        database.setDatabaseName(dataFolder + QStringLiteral("/devserver.sqlite"));
        database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (database.open()) {
            QSqlQuery query(database);
            query.prepare(QStringLiteral("SELECT v.id FROM versions v JOIN items i ON v.item_id = i.id "
                                         "WHERE i.path = ? ORDER BY v.id"));
            query.addBindValue(remotePath);
            if (query.exec()) {
                while (query.next())
                    paths << remotePath + u'#' + query.value(0).toString();
            }
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return paths;
}

} // namespace restoree2e
