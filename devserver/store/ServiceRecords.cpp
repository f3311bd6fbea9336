/*
 * Reads and writes the tables for devices, tasks, share links and recorded posts. Each method
 * takes the store's mutex before it creates a statement, so the statement is destroyed before the
 * lock is released, and results leave as plain values. Taking tasks also needs a transaction,
 * because it reads rows and then deletes them. Record bodies are kept as compact JSON text and
 * parsed again when listed.
 */
#include "devserver/store/ServiceRecords.h"

#include <QJsonDocument>

#include <ctime>

namespace devserver {

namespace {

std::int64_t now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

} // namespace

void ServiceRecords::registerDevice(std::int64_t accountId, const std::string& uuid)
{
    std::lock_guard lock(m_store.mutex());
    // A row that collides on a unique key is replaced instead of refused, so registering again
    // renews the time.
    m_store.db().run("INSERT OR REPLACE INTO devices(account_id, uuid, registered) VALUES(?1, ?2, ?3)", accountId,
        uuid, now());
}

bool ServiceRecords::isRegistered(std::int64_t accountId, const std::string& uuid)
{
    std::lock_guard lock(m_store.mutex());
    return m_store.db().query("SELECT 1 FROM devices WHERE account_id = ?1 AND uuid = ?2", accountId, uuid).step();
}

void ServiceRecords::queueTask(std::int64_t accountId, const std::string& uuid, const DeviceTask& task)
{
    std::lock_guard lock(m_store.mutex());
    m_store.db().run("INSERT INTO tasks(account_id, uuid, task_name, task_args) VALUES(?1, ?2, ?3, ?4)", accountId,
        uuid, task.name, task.args);
}

std::vector<DeviceTask> ServiceRecords::takeTasks(std::int64_t accountId, const std::string& uuid)
{
    // The lock spans both the SELECT and the DELETE. Otherwise a task queued between them would be
    // deleted without being handed out.
    std::lock_guard lock(m_store.mutex());
    Database& db = m_store.db();
    Database::Transaction transaction(db);
    std::vector<DeviceTask> tasks;
    auto rows = db.query("SELECT task_name, task_args FROM tasks WHERE account_id = ?1 AND uuid = ?2 ORDER BY id",
        accountId, uuid);
    // Reading to the end finishes the SELECT before the delete and the commit. The order by id
    // hands tasks out in the order they were queued.
    while (rows.step())
        tasks.push_back(DeviceTask {rows.text(0), rows.optionalText(1)});
    db.run("DELETE FROM tasks WHERE account_id = ?1 AND uuid = ?2", accountId, uuid);
    transaction.commit();
    return tasks;
}

std::string ServiceRecords::shareToken(std::int64_t accountId, std::int64_t itemId)
{
    // Lookup and insert share one lock, so two first requests for the same item cannot each make a
    // token.
    std::lock_guard lock(m_store.mutex());
    Database& db = m_store.db();
    auto row = db.query("SELECT token FROM shares WHERE account_id = ?1 AND item_id = ?2", accountId, itemId);
    if (row.step())
        return row.text(0);
    const std::string token = DataStore::newId();
    db.run("INSERT INTO shares(account_id, item_id, token) VALUES(?1, ?2, ?3)", accountId, itemId, token);
    return token;
}

void ServiceRecords::record(const char* kind, std::optional<std::int64_t> accountId, const std::string& uuid,
    const QJsonObject& body)
{
    // The body is serialised before the lock is taken, so other users of the database do not wait
    // for it.
    const std::string text = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
    std::lock_guard lock(m_store.mutex());
    m_store.db().run("INSERT INTO records(kind, account_id, uuid, body, created) VALUES(?1, ?2, ?3, ?4, ?5)", kind,
        accountId, uuid, text, now());
}

QJsonArray ServiceRecords::list(const std::string& kind)
{
    QJsonArray list;
    std::lock_guard lock(m_store.mutex());
    // The LEFT JOIN keeps records that have no matching account, such as those recorded without an
    // account id. Their username comes out as JSON null.
    auto rows = m_store.db().query("SELECT a.username, r.uuid, r.body, r.created FROM records r "
                                   "LEFT JOIN accounts a ON a.id = r.account_id WHERE r.kind = ?1 ORDER BY r.id",
        kind);
    while (rows.step()) {
        // A body that does not parse as a JSON object is listed as an empty object.
        list.append(QJsonObject {
            {"username", rows.isNull(0) ? QJsonValue() : QJsonValue(QString::fromStdString(rows.text(0)))},
            {"uuid", QString::fromStdString(rows.text(1))},
            {"body", QJsonDocument::fromJson(QByteArray::fromStdString(rows.text(2))).object()},
            {"created", static_cast<qint64>(rows.int64(3))},
        });
    }
    return list;
}

} // namespace devserver
