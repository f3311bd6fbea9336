/*
 * Turns calls that name an entity into calls on the one context DataAccess shares across the
 * process. The name is checked first, so an unknown one is logged and never reaches the context. A
 * failed fetch is logged too and looks to the caller like an empty history. Inserts and deletions
 * stay in memory until one of the two save calls runs.
 */
#include "core/history/CDHelper.h"

#include "core/history/DataAccess.h"
#include "platform/log/Log.h"

namespace {

HistoryContext* sharedContext()
{
    return DataAccess::sharedInstance().managedObjectContext();
}

bool isKnownEntity(const QString& entityName)
{
    if (entityName == BackupSet::kEntityName)
        return true;
    QV_LOG("error!");
    return false;
}

} // namespace

QList<BackupSetRef> CDHelper::list(const QString& entityName)
{
    return listSort(entityName, QString(), true);
}

QList<BackupSetRef> CDHelper::listSort(const QString& entityName, const QString& sortKey, bool ascending)
{
    if (!isKnownEntity(entityName))
        return {};
    const auto objects = sharedContext()->fetch({sortKey, ascending, {}}, nullptr);
    if (!objects) {
        QV_LOG("error!");
        return {};
    }
    return *objects;
}

QList<BackupSetRef> CDHelper::sortArray(QList<BackupSetRef> objects, const QString& key, bool ascending)
{
    // The list came in by value, so the caller's own list keeps its order.
    HistoryContext::sortObjects(objects, key, ascending);
    return objects;
}

BackupSetRef CDHelper::insert(const QString& entityName)
{
    return isKnownEntity(entityName) ? sharedContext()->insertNewObject() : nullptr;
}

void CDHelper::deleteObject(const BackupSetRef& object)
{
    sharedContext()->deleteObject(object);
}

void CDHelper::saveContext()
{
    DataAccess::sharedInstance().saveContext();
}

void CDHelper::save()
{
    platform::Error error;
    // Unlike saveContext(), this does not ask for changes first, so with an open store and nothing
    // pending it still logs success.
    if (sharedContext()->save(&error))
        QV_LOG("CoreData Saved Correctly");
    else
        QV_LOG("Couldn't save: %s", qUtf8Printable(error.description()));
}
