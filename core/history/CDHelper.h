#pragma once

#include "core/history/BackupSet.h"

#include <QList>
#include <QString>

// Shortcuts over the shared context of DataAccess. Entity names other than
// BackupSet's are unknown: lists come back empty and inserts give nullptr.
class CDHelper {
public:
    CDHelper() = delete;

    static QList<BackupSetRef> list(const QString& entityName);
    // Every object of the entity, sorted by the key when it names an
    // attribute, else in store order; empty when the store cannot be read.
    static QList<BackupSetRef> listSort(const QString& entityName, const QString& sortKey,
                                        bool ascending);
    static QList<BackupSetRef> sortArray(QList<BackupSetRef> objects, const QString& key,
                                         bool ascending);
    // A new object in the shared context (not saved).
    static BackupSetRef insert(const QString& entityName);
    // Removes the object from the shared context (not saved).
    static void deleteObject(const BackupSetRef& object);
    // Saves when there are changes; a failure is logged, the changes stay pending.
    static void saveContext();
    // Saves, logging the outcome.
    static void save();
};
