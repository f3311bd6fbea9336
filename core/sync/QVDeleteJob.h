#pragma once

#include "core/sync/QVSyncJob.h"

#include <QVariantMap>

#include <optional>

class DirSnapshot;

// Deletes an item: on the server for an upload (trashed, deleted, deleted
// version by version or marked as deleted, as the options say), on the local
// disk for a download; the cached remote snapshot follows what the server did.
//
// A folder deleted from here in sync mode takes on the server only what this
// computer knew of it when the user removed it (kQVOperationOptionKnownItems,
// else the cached snapshot now): when the server's tree of the folder holds
// other items (a file the other computer moved or wrote into it meanwhile),
// only the known items go, the folder stays with the others, and the
// operation fails with kQVSyncOperationErrorPartlyKept, for the owner to bring
// them back here. A file the server holds in another version than the one
// removed here (an edit of the other computer) stays the same way.
class QVDeleteJob : public QVSyncJob {
public:
    using QVSyncJob::QVSyncJob;

    void performDelete();

    // What the snapshot knows at the path: for a folder the items below it,
    // for a file the file itself under "" (relative path -> [type, size, mtime]).
    static QVariantMap knownItemsAt(const DirSnapshot& snapshot, const QString& path);
    // The place of the time in a known item's list.
    static constexpr qsizetype kKnownTime = 2;

private:
    void deleteOnServer();
    // The server's answer; nothing when the delete must not be asked for.
    std::optional<bool> requestServerDelete(const QString& deleteType, QString* trashedPath);
    void updateSnapshotAfterDelete(const QString& deleteType, const QString& trashedPath);
    // True when the folder held unknown items and only the known ones went.
    bool deleteOnlyKnownItems(const QString& target);
    // True when the server's file is no longer the one removed here (an edit wins).
    bool spareChangedFile(const QString& target);
    bool removeOnServer(const QString& item);
    void deleteLocally();
};
