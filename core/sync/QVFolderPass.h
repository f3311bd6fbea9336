#pragma once

#include "core/snapshot/DirSnapshotChanges.h"
#include "core/sync/QVDeletesMadeHere.h"
#include "core/sync/QVSyncJob.h"

#include <QStringList>
#include <QVariantList>

#include <memory>
#include <mutex>
#include <optional>

class DSNode;
class DirSnapshot;
class QVOperationStatus;
class QVTransferFeed;

// The pass of a top-level folder operation: compares a fresh scan of its
// local folder with its part of the cached remote snapshot, pairs recorded
// renames, runs the deletes and renames at once as child operations and
// hands the transfers, as bare relative paths, to a paced background loop
// that makes their operations as earlier ones end. Counts and sizes go to
// the service's status information. The operation ends with its last child.
class QVFolderPass : public QVSyncJob {
public:
    using QVSyncJob::QVSyncJob;

    // Whether anything differed, or nothing when scheduling failed. The
    // engine is held from the scan to the last child made: the steps below
    // get it from here and never read it again themselves.
    std::optional<bool> scheduleSubOperations();
    // The pass found its local folder gone, and the server's too: nothing to
    // make there either. Read on the thread that ran the pass.
    bool wentOnBothSides() const { return m_goneOnBothSides; }
    QStringList addExclusionsPaths(const QString& folder);

private:
    struct ChildGroup;
    // The folder the pass compares, on each side.
    struct Roots {
        QString local;
        QString remote;
    };

    QVariantList checkForRenamed(_QVSyncOperationDelegate& owner, DirSnapshotChangeList* added,
                                 DirSnapshotChangeList* deleted);
    // Sync mode: leaves out the new items that a rename made here and still
    // queued is to make on the server (the new name and what is below it),
    // so that they go as that rename, never as new items beside the old name;
    // and the items gone from its old name, which the rename takes away (a
    // delete of them would leave the rename nothing to move, and what the
    // other computer put there would not follow it).
    void leaveToQueuedRenames(_QVSyncOperationDelegate& owner, DirSnapshotChanges* diff, const QString& remotePath);
    void failScheduling(const platform::Error& error);
    // `fresh`: the server's tree of the folder, when asked for. `deletesMadeHere`:
    // what a first pass takes out of the downloads, to send as deletes.
    std::optional<DirSnapshotChanges> diffLocalWithRemote(_QVSyncOperationDelegate& owner, const Roots& roots,
                                                          const DirSnapshot* fresh,
                                                          std::vector<QVDeletesMadeHere::Delete>* deletesMadeHere);
    bool sendsDeletesMadeHere() const;
    // A sync upload whose local folder no longer exists.
    bool isGoneHere(const QString& localPath) const;
    // Whether the pass also sends the files edited here keeping size and time.
    bool sendsEditsKeepingTime() const;
    // Each as its own operation, as the delete of a removal seen while running.
    void scheduleDeletes(_QVSyncOperationDelegate& owner, const std::vector<QVDeletesMadeHere::Delete>& deletes);
    std::unique_ptr<DirSnapshot> createRemoteFolderForDiff(DirSnapshot& remote, const QString& remotePath);
    // The server's tree of the folder, when the options ask for it; notes the
    // cached tree's mark of the changes made here before asking.
    std::unique_ptr<DirSnapshot> freshRemotePart(const QString& remotePath);
    static bool isAnotherTree(const DSNode& cached, const DSNode& answered, const QString& remotePath);
    // The cached folder takes the server's tree of it, and again the removals
    // and moves made here since that tree was asked for (`madeHereMark`): the
    // tree may have been read before they reached the server.
    static void replacePart(DirSnapshot& remote, const DirSnapshot& fresh, const QString& remotePath,
                            quint64 madeHereMark);
    DirSnapshotChanges compareForDiff(_QVSyncOperationDelegate& owner, DirSnapshot& local, DirSnapshot& part,
                                      const QString& localPath, QVOperationStatus& status);
    void writeScanningInfo(const DirSnapshot& local, const QString& localPath, QVOperationStatus& status);
    void makeChildOperations(_QVSyncOperationDelegate& owner, DirSnapshotChanges diff, const Roots& roots);
    ChildGroup makeDeleteOperations(const DirSnapshotChangeList& deleted);
    ChildGroup makeRenameOperations(const QVariantList& renamed, const QString& remotePath);
    // The transfers as a feed of relative paths; their operations are made as room frees.
    std::shared_ptr<QVTransferFeed> makeTransferFeed(DirSnapshotChangeList entries, quint64* totalSize) const;
    void writeTransferInfo(QVOperationStatus& status, quint64 totalSize);
    // Runs the work of the children that hang directly below the operation.
    void runDirectChildren(const ChildGroup& group, void (*procedure)(QVSyncOperation& child));
    // The feed is the operation's already (makeChildOperations).
    void startTransfersInBackground(const std::shared_ptr<QVTransferFeed>& feed, bool backupUpload);
    void feedTransfers(const std::shared_ptr<QVTransferFeed>& feed, bool backupUpload);
    // Waits while the engine holds transfers back; false once the pass was
    // cancelled or there is no engine (it let its operations go: the paths
    // left are dropped, as a cancel drops them).
    bool mayMakeTransfer(QVTransferFeed& feed);
    // The next transfer's operation, already a child; nothing when none is left.
    Ptr takeTransfer(const std::shared_ptr<QVTransferFeed>& feed);
    void collectUnreadable(const QString& folder);
    void limitUploadsForSpecPath(const QString& item);

    mutable std::mutex m_exclusionsMutex;
    QStringList m_exclusions; // the unreadable items of the pass, guarded by m_exclusionsMutex
    bool m_goneOnBothSides = false;
    quint64 m_madeHereMark = 0;   // see freshRemotePart
};
