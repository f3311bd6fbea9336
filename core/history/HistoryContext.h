#pragma once

#include "core/history/BackupSet.h"
#include "core/history/HistoryStore.h"

#include <QHash>
#include <QList>
#include <QMutex>

#include <memory>
#include <optional>

// The working set of backup sessions over one HistoryStore: objects fetched
// from the store (one object per stored row, kept so that a change made
// through any reference is saved with the context), objects
// inserted or deleted since the last save. Fetches include unsaved inserts and
// leave out unsaved deletions. Every call is serialised by the context's lock,
// so any thread may use it. A context without an open store fetches nothing
// and fails every save.
class HistoryContext {
public:
    struct FetchRequest {
        QString sortKey;  // an attribute name; anything else keeps store order
        bool ascending = true;
        HistoryStore::Filter filter;
    };

    explicit HistoryContext(HistoryStore* store);

    // The matching objects; nullopt when the store could not be read.
    std::optional<QList<BackupSetRef>> fetch(const FetchRequest& request, platform::Error* error);
    BackupSetRef insertNewObject();
    void deleteObject(const BackupSetRef& object);
    bool hasChanges();
    // Writes inserts, changes and deletions in one transaction. On failure the
    // store is unchanged and the changes stay pending in the context.
    bool save(platform::Error* error);

    // Sorts by an attribute (oldest or smallest first when ascending); an
    // unknown key keeps the order. Equal keys keep their order.
    static void sortObjects(QList<BackupSetRef>& objects, const QString& key, bool ascending);

private:
    BackupSetRef registeredObject(const HistoryStore::Row& row);
    bool matches(const BackupSet& object, const HistoryStore::Filter& filter) const;
    bool hasChangesLocked();
    // Writes every change in the transaction and commits it; on failure it rolls back.
    bool writeChanges(platform::sqlite::Transaction& transaction, platform::Error* error);

    QMutex m_lock;
    HistoryStore* m_store;
    QHash<qint64, BackupSetRef> m_registered;
    QList<BackupSetRef> m_inserted;
    QList<BackupSetRef> m_deleted;
};
