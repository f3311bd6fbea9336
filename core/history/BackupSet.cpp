/*
 * Looks up and records backup sessions as objects of the shared history context. Lists come from
 * fetchSorted(), ordered by completion date, and the lookups of the latest set walk such a list
 * from its end. New sets are inserted and saved through CDHelper. Each object also keeps a copy of
 * its last stored values, so that a refresh does not overwrite changes still to be saved.
 */
#include "core/history/BackupSet.h"

#include "core/history/CDHelper.h"
#include "core/history/DataAccess.h"
#include "platform/log/Log.h"

namespace {

const QString kCompletedDateKey = QStringLiteral("backupset_completed_date");

// A failed fetch gives an empty list, which callers cannot tell from a store without matching
// sets.
QList<BackupSetRef> fetchSorted(const HistoryStore::Filter& filter)
{
    HistoryContext::FetchRequest request;
    request.sortKey = kCompletedDateKey;
    request.filter = filter;
    const auto objects = DataAccess::sharedInstance().managedObjectContext()->fetch(request, nullptr);
    if (!objects) {
        QV_LOG("error!");
        return {};
    }
    return *objects;
}

QList<BackupSetRef> sessionsOfPath(const QString& path)
{
    // Exact equality: a path is a name here, never a pattern.
    HistoryStore::Filter filter;
    filter.path = path;
    const QList<BackupSetRef> sets = fetchSorted(filter);
    QV_LOG("Selected BackupSets Count: %lu", static_cast<unsigned long>(sets.size()));
    return sets;
}

// Relies on the oldest set coming first. With sets of 1, 2 and 3 March, the last one incomplete,
// completeOnly gives 2 March and otherwise 3 March. Null when the list is empty or nothing
// qualifies.
BackupSetRef newestOf(const QList<BackupSetRef>& sets, bool completeOnly)
{
    for (auto it = sets.crbegin(); it != sets.crend(); ++it) {
        if (!completeOnly || (*it)->isComplete())
            return *it;
    }
    return nullptr;
}

} // namespace

const QStringList& BackupSet::attributeNames()
{
    static const QStringList names = {
        QStringLiteral("backupset_session_id"), QStringLiteral("backupset_path"),
        QStringLiteral("added_or_modified"),    QStringLiteral("diffsize"),
        QStringLiteral("total_scanned_files"),  QStringLiteral("total_scanned_size"),
        kCompletedDateKey,                      QStringLiteral("backupset_failed_items"),
    };
    return names;
}

QVariant BackupSet::valueForKey(const QString& key) const
{
    // Must keep the order and length of attributeNames(), because the position of the name picks
    // the value: "diffsize" is at index 3 in both. A name added only there would read past this
    // array.
    const QVariant values[] = {
        backupset_session_id(), backupset_path(),      added_or_modified(),        diffsize(),
        total_scanned_files(),  total_scanned_size(), backupset_completed_date(), backupset_failed_items(),
    };
    const qsizetype index = attributeNames().indexOf(key);
    // indexOf() gives -1 for an unknown key, which becomes an invalid QVariant.
    return index < 0 ? QVariant() : values[index];
}

// To be called once the row is written: the present values become the baseline for later changes.
void BackupSet::markSaved(qint64 rowId)
{
    m_rowId = rowId;
    m_committed = asData();
}

void BackupSet::refreshFromStore(const BackupSetData& stored)
{
    // Local edits win: both they and the old baseline stay until the object is saved.
    if (hasUnsavedChanges())
        return;
    // Assigns only the BackupSetData part of the object; the baseline follows separately.
    BackupSetData::operator=(stored);
    m_committed = stored;
}

// Sets no sort key, so among several sets of the same date the choice is left to the store.
BackupSetRef BackupSet::backupSetWithDate(const QDateTime& date)
{
    HistoryContext::FetchRequest request;
    request.filter.completedDate = date;
    const auto objects = DataAccess::sharedInstance().managedObjectContext()->fetch(request, nullptr);
    return objects && !objects->isEmpty() ? objects->first() : nullptr;
}

// Does not save; the caller fills in the other fields and then calls CDHelper::save(). Null when
// the insert fails.
BackupSetRef BackupSet::createWithDate(const QDateTime& date)
{
    BackupSetRef object = CDHelper::insert(kEntityName);
    if (object)
        object->setBackupset_completed_date(date);
    return object;
}

// Inserts a new object on each call, without looking for one that has the same session id.
void BackupSet::saveBackupSetWithBackupSetData(const BackupSetData& data)
{
    QV_LOG("-----backupset sessionId: %s", qUtf8Printable(data.backupset_session_id()));
    const BackupSetRef object = createWithDate(data.backupset_completed_date());
    if (!object)
        return;
    object->setBackupset_session_id(data.backupset_session_id());
    object->setAdded_or_modified(data.added_or_modified());
    object->setDiffsize(data.diffsize());
    object->setBackupset_path(data.backupset_path());
    object->setTotal_scanned_files(data.total_scanned_files());
    object->setTotal_scanned_size(data.total_scanned_size());
    object->setBackupset_failed_items(data.backupset_failed_items());
    CDHelper::save();
}

void BackupSet::saveBackupSetWithUpdateDate(const BackupSetData& data)
{
    QV_LOG("-----backupset Path: %s update Date: %s", qUtf8Printable(data.backupset_path()),
           qUtf8Printable(data.backupset_completed_date().toString(Qt::ISODateWithMs)));
    // Moves only the date of the latest complete set of this path; an incomplete one is passed
    // over even if newer. Without a match no date changes, but the save below still runs.
    if (const BackupSetRef last = getLastBackupSetwithPath(data.backupset_path()))
        last->setBackupset_completed_date(data.backupset_completed_date());
    CDHelper::save();
}

BackupSetRef BackupSet::getLastBackupSet()
{
    const QList<BackupSetRef> sets = getAllBackups();
    if (sets.isEmpty())
        return nullptr;
    QV_LOG("BackupSets Count: %lu", static_cast<unsigned long>(sets.size()));
    return newestOf(sets, true);
}

QList<BackupSetRef> BackupSet::getAllBackups()
{
    return fetchSorted({});
}

BackupSetRef BackupSet::getLastBackupSetwithPath(const QString& path)
{
    return newestOf(sessionsOfPath(path), true);
}

BackupSetRef BackupSet::getLastSessionwithPath(const QString& path)
{
    // Takes incomplete sessions too, so the result can be newer than that of
    // getLastBackupSetwithPath().
    return newestOf(sessionsOfPath(path), false);
}
