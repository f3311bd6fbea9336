#pragma once

#include "services/common/WatchingServiceEngine.h"

#include "core/util/FileStamp.h"

#include <optional>
#include <vector>

namespace platform {
class Operation;
class OwnWriteMarks;
}

// What the sync service asks of its sync engine, in one small seam: the
// service is written against this, the engine (the sync client in sync mode)
// is plugged in behind it, and tests give a fake. Loading the remote snapshot
// also starts the engine's polling of the change list.
class QSyncEngine : public WatchingServiceEngine {
public:
    // Cancels every pending operation, of any depth, whose path or additional
    // path lies at or below the folder.
    virtual void cancelOperationsAtOrBelow(const QString& folder) = 0;
    // The pending top-level operations, in queue order.
    virtual std::vector<std::shared_ptr<QVSyncOperation>> pendingOperations() const = 0;
    // Queues the fresh copy of a failed top-level operation in its place, to
    // start once `gate` has finished; pending work that waits for the failed
    // operation waits for the copy too. Called while the failed one ends.
    virtual void scheduleInPlaceOf(const std::shared_ptr<QVSyncOperation>& copy, const QVSyncOperation& failed,
                                   const std::shared_ptr<platform::Operation>& gate) = 0;
    // Schedules work that goes instead of a failed operation another way;
    // pending work that waits for the failed one waits for it too, unless
    // the new work waits for that. Called while the failed one ends.
    virtual void scheduleInsteadOf(const std::shared_ptr<QVSyncOperation>& operation,
                                   const QVSyncOperation& failed) = 0;

    // The engine's table of local modification times as the last transfer left them (0: none),
    // each with the hex SHA-1 of the file's contents then, where known (empty: not known), and
    // the stamp the file had while that digest was taken (none: not known).
    virtual double mtimeOfFile(const QString& localPath) = 0;
    virtual QString digestOfFile(const QString& localPath) = 0;
    virtual void setMtimeOfFile(const QString& localPath, double mtime, const QString& digest,
                                const std::optional<FileStamp>& stamp) = 0;
    virtual void deleteMTimeOfFile(const QString& localPath) = 0;
    virtual void updatePathOfFileInMTimeTable(const QString& oldPath, const QString& newPath) = 0;

    // The marks of the engine's own local changes, which its file-system
    // events leave out; changes the service makes for the engine (a remote
    // rename made here) are marked there too. Never null.
    virtual platform::OwnWriteMarks& ownWriteMarks() = 0;
};
