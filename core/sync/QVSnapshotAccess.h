#pragma once

#include "core/sync/QVTransferRecord.h"

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class DirSnapshot;

namespace platform {
class OwnWriteMarks;
}

// The engine's view of both trees: the cached remote snapshot, local scans,
// the stored modification times, recorded renames, the local roots, the
// marks of its own writes and the event streams. Called from any thread.
class QVSnapshotAccess {
public:
    using SnapshotBlock = std::function<void(DirSnapshot* snapshot)>;

    virtual ~QVSnapshotAccess() = default;

    // Runs the block with the cached remote snapshot, serialised with every
    // other use of it; the block runs before the call returns.
    virtual void performBlockWithRemoteSnapshot(const SnapshotBlock& block) = 0;
    // Runs the block with a fresh scan of the local folder.
    virtual void performBlockWithLocalSnapshot(const QString& path, const SnapshotBlock& block) = 0;
    // Runs the block with the cached full local snapshot that contains the path.
    virtual void performBlockWithFullLocalSnapshot(const QString& path, const SnapshotBlock& block) = 0;
    // The modification time stored for a local path (seconds since 1970).
    virtual double mtimeOfFile(const QString& path) = 0;
    // The digest (hex SHA-1) stored with that time; empty when none was.
    virtual QString digestOfFile(const QString& path) = 0;
    // Runs the visitor with the record of every file at or below the local
    // folder, in no particular order, while the records are read: it does
    // not call back into the records. None known: never.
    virtual void forEachTransferRecordAtOrBelow(const QString& /*folder*/,
                                                const std::function<void(const QVTransferRecord&)>& /*visit*/)
    {
    }
    // Stores the stamp the file has now with its record's digest, found to
    // be the digest of its contents now.
    virtual void setStampOfFile(const QString& /*path*/, const FileStamp& /*stamp*/) {}
    // Takes every recorded local rename (old path, new path) and forgets them.
    virtual QList<QPair<QString, QString>> takeRenamedPaths() = 0;
    // The sync or restore root that holds a local path; empty when none is
    // known. Writes that come from the server stay below it.
    virtual QString localRootForPath(const QString& localPath) = 0;
    // Paths the engine writes itself, so its own writes do not come back as
    // file-system events; null when nobody watches.
    virtual platform::OwnWriteMarks* ownWriteMarks() = 0;
    virtual void removeFSEventStreamOnPath(const QString& path) = 0;
    virtual void addFSEventStreamOnPath(const QString& path) = 0;
};
