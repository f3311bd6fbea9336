/*
 * Keeps the in-memory side of the history: m_registered maps row ids to the one object for each
 * stored row seen, while m_inserted and m_deleted hold what the next save must add and remove. A
 * fetch reads rows, maps them to those objects, adds matching inserts and sorts the result. A save
 * writes everything in one transaction and updates the three collections only after the commit, so
 * a failed save can be repeated. The private helpers run with m_lock already held and must not
 * take it again.
 */
#include "core/history/HistoryContext.h"

#include <sqlite3.h>

#include <algorithm>

namespace {

const platform::Error kNoStoreError(QStringLiteral("SQLite"), SQLITE_CANTOPEN, QStringLiteral("the history store is not open"));

} // namespace

HistoryContext::HistoryContext(HistoryStore* store)
    : m_store(store)
{
}

std::optional<QList<BackupSetRef>> HistoryContext::fetch(const FetchRequest& request, platform::Error* error)
{
    QMutexLocker locker(&m_lock);
    if (!m_store || !m_store->isOpen()) {
        if (error)
            *error = kNoStoreError;
        return std::nullopt;
    }
    const auto rows = m_store->select(request.filter, error);
    if (!rows)
        return std::nullopt;
    QList<BackupSetRef> objects;
    for (const HistoryStore::Row& row : *rows) {
        BackupSetRef object = registeredObject(row);
        // The row stays in the table until the deletion is saved, so it has to be left out here.
        if (!m_deleted.contains(object))
            objects << object;
    }
    for (const BackupSetRef& object : std::as_const(m_inserted)) {
        // An unsaved object has no row for the SQL filter to test, so the same filter is applied
        // in memory.
        if (matches(*object, request.filter))
            objects << object;
    }
    sortObjects(objects, request.sortKey, request.ascending);
    return objects;
}

BackupSetRef HistoryContext::insertNewObject()
{
    QMutexLocker locker(&m_lock);
    auto object = std::make_shared<BackupSet>();
    m_inserted << object;
    return object;
}

void HistoryContext::deleteObject(const BackupSetRef& object)
{
    QMutexLocker locker(&m_lock);
    if (!object)
        return;
    // An object that was never saved simply goes away.
    if (m_inserted.removeOne(object))
        return;
    if (object->rowId() != 0 && !m_deleted.contains(object))
        m_deleted << object;
}

bool HistoryContext::hasChanges()
{
    QMutexLocker locker(&m_lock);
    return hasChangesLocked();
}

bool HistoryContext::save(platform::Error* error)
{
    QMutexLocker locker(&m_lock);
    if (!m_store || !m_store->isOpen()) {
        if (error)
            *error = kNoStoreError;
        return false;
    }
    // Returning before beginWrite() means a save with nothing to write does not wait for the other
    // process's write lock.
    if (!hasChangesLocked())
        return true;
    const auto transaction = m_store->beginWrite(error);
    return transaction && writeChanges(*transaction, error);
}

void HistoryContext::sortObjects(QList<BackupSetRef>& objects, const QString& key, bool ascending)
{
    if (!BackupSet::attributeNames().contains(key))
        return;
    // Descending order flips the test instead of reversing the list, so ties keep their order both
    // ways: sizes 5, 3, 5 become 5, 5, 3 with the fives as they stood. Values that cannot be
    // ordered count as equal.
    std::stable_sort(objects.begin(), objects.end(), [&](const BackupSetRef& a, const BackupSetRef& b) {
        const QPartialOrdering order = QVariant::compare(a->valueForKey(key), b->valueForKey(key));
        return ascending ? order == QPartialOrdering::Less : order == QPartialOrdering::Greater;
    });
}

BackupSetRef HistoryContext::registeredObject(const HistoryStore::Row& row)
{
    if (const BackupSetRef known = m_registered.value(row.rowId)) {
        known->refreshFromStore(row.values);
        return known;
    }
    auto object = std::make_shared<BackupSet>();
    // Copies the attributes only; the row id is still 0, which counts as unsaved until markSaved()
    // below.
    static_cast<BackupSetData&>(*object) = row.values;
    object->markSaved(row.rowId);
    m_registered.insert(row.rowId, object);
    return object;
}

bool HistoryContext::matches(const BackupSet& object, const HistoryStore::Filter& filter) const
{
    if (filter.path && object.backupset_path() != *filter.path)
        return false;
    return !filter.completedDate || object.backupset_completed_date() == *filter.completedDate;
}

bool HistoryContext::hasChangesLocked()
{
    if (!m_inserted.isEmpty() || !m_deleted.isEmpty())
        return true;
    // Values are compared, not edits tracked, so an attribute set to something else and back is no
    // change.
    return std::any_of(m_registered.cbegin(), m_registered.cend(),
                       [](const BackupSetRef& object) { return object->hasUnsavedChanges(); });
}

bool HistoryContext::writeChanges(platform::sqlite::Transaction& transaction, platform::Error* error)
{
    // insertedIds[i] belongs to m_inserted[i]. Inserts must go before deletions: SQLite normally
    // gives a new row the highest id plus one, so while row 7 is the last one, the new row gets 8.
    // With row 7 deleted first, 7 could be handed out again, and the removal from m_registered at
    // the end would drop the new object.
    QList<qint64> insertedIds;
    for (const BackupSetRef& object : std::as_const(m_inserted)) {
        const auto rowId = m_store->insertRow(*object, error);
        if (!rowId)
            return false;
        insertedIds << *rowId;
    }
    QList<BackupSetRef> updated;
    for (const BackupSetRef& object : std::as_const(m_registered)) {
        if (!object->hasUnsavedChanges() || m_deleted.contains(object))
            continue;
        if (!m_store->updateRow(object->rowId(), *object, error))
            return false;
        updated << object;
    }
    for (const BackupSetRef& object : std::as_const(m_deleted)) {
        if (!m_store->deleteRow(object->rowId(), error))
            return false;
    }
    if (!m_store->commit(transaction, error))
        return false;

    // Only now that the store holds them do the objects count as saved.
    for (qsizetype i = 0; i < m_inserted.size(); ++i) {
        m_inserted[i]->markSaved(insertedIds[i]);
        m_registered.insert(insertedIds[i], m_inserted[i]);
    }
    for (const BackupSetRef& object : std::as_const(updated))
        object->markSaved(object->rowId());
    for (const BackupSetRef& object : std::as_const(m_deleted))
        m_registered.remove(object->rowId());
    m_inserted.clear();
    m_deleted.clear();
    return true;
}
