#pragma once

#include "core/sync/QVSyncJob.h"

#include <QStringList>
#include <QVariantMap>

#include <optional>

class DirSnapshot;
class QVSnapshotAccess;

// Deletes an item: on the server for an upload (trashed, deleted, deleted
// version by version or marked as deleted, as the options say), on the local
// disk for a download; the cached remote snapshot follows what the server did.
//
// A delete from here in sync mode takes on the server only what this
// computer knew of the item when the user removed it
// (kQVOperationOptionKnownItems, else the cached snapshot now). The server
// takes no condition with a delete, so the item first leaves the server's
// tree at once, into its trash, where nothing the other computer sends can
// reach it any more; what it then holds that this computer never saw (a file
// the other computer moved or wrote into the folder, a new version of the
// file, told by its time or, where size and time agree, by its digest) is
// restored to its place, and only the rest is deleted for good. The
// operation then fails with kQVSyncOperationErrorPartlyKept, for the owner
// to bring the kept items back here.
class QVDeleteJob : public QVSyncJob {
public:
    using QVSyncJob::QVSyncJob;

    void performDelete();

    // What the snapshot knows at the path: the item itself under "" and, for
    // a folder, the items below it (relative path -> [type, size, mtime]);
    // empty when the snapshot does not hold the item.
    static QVariantMap knownItemsAt(const DirSnapshot& snapshot, const QString& path);
    // A file's known item (under "") as it was last transferred here: the
    // snapshot may hold a newer version already that never reached this
    // folder. `transferredTime` 0 leaves the item as it is.
    static void noteTransferredVersion(QVariantMap* known, qint64 transferredTime, const QString& digest);
    // The same for each file below a known folder, from the records of the
    // files below the folder's local path: a file the other computer copied
    // over keeping its size and time is told by its digest there too.
    static void noteTransferredVersionsBelow(QVariantMap* known, const QString& localFolder, QVSnapshotAccess& records);
    // The places of the size and the time in a known item's list, and of the digest of the
    // file's contents (hex SHA-1) that follows it when known.
    static constexpr qsizetype kKnownSize = 1;
    static constexpr qsizetype kKnownTime = 2;
    static constexpr qsizetype kKnownDigest = 3;

private:
    static void noteTransferredVersionAt(QVariantMap* known, const QString& relative, qint64 transferredTime,
                                         const QString& digest);
    void deleteOnServer();
    // The cached tree no longer holds the item: nothing to delete when it
    // was never known on the server, else the item went elsewhere, which
    // the owner settles (kQVSyncOperationErrorSourceGone).
    void endsWithoutItem(const QString& target);
    // The server's answer; nothing when the delete must not be asked for.
    std::optional<bool> requestServerDelete(const QString& deleteType, QString* trashedPath);
    void updateSnapshotAfterDelete(const QString& deleteType, const QString& trashedPath);
    // After a refused delete: true when the operation ends so (the item is
    // still there, the server did not answer, or in sync mode the item is
    // gone by another's hand, which the owner settles); false when a backup's
    // item is gone anyway.
    bool endsRefusedDelete(const QString& target);
    QVariantMap knownItems(const QString& target);
    // Sync mode: the delete by way of the server's trash; false when the
    // plain delete serves (nothing known of a file to compare).
    bool deleteThroughTrash(const QString& target);
    // What the trashed item holds that this computer did not know ("" for
    // the item itself); nothing when the server could not tell.
    std::optional<QStringList> unknownItemsIn(const QString& trashed, bool folder, const QVariantMap& known);
    // Whether the server's file (`now`, its existence information) is the
    // version known here (`seen`, a known item's list).
    bool isVersionSeen(const QString& remotePath, const QVariantMap& now, const QVariantList& seen);
    // Whether the server's file of the known size and time holds the
    // contents known here: true when no digest is known or the server names none.
    bool hasSeenContents(const QString& remotePath, const QVariantList& seen);
    // Restores those items to their places; false when one could not be.
    bool putBack(const QString& trashed, const QStringList& unknown);
    void bringBackWhole(const QString& target, const QString& trashed);
    void deleteLocally();
};
