#pragma once

#include "core/server/QSSServer.h"
#include "core/sync/_QVSyncOperationDelegate.h"
#include "platform/dispatch/Operation.h"
#include "platform/dispatch/RecursiveLock.h"
#include "platform/error/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <typeinfo>
#include <vector>

class DirSnapshot;
class QFile;
class QVClock;
class QVOperationStatus;
class QVSyncJob;
class QVTransferFeed;

// Option keys (in options()).
inline const QString QVOperationOptionsOneLevelDiff = QStringLiteral("QVOperationOptionsOneLevelDiff");
inline const QString QVOperationOptionsDeleteInTranfer = QStringLiteral("QVOperationOptionsDeleteInTranfer");
inline const QString kQVOperationOptionTrash = QStringLiteral("trash");
inline const QString kQVOperationOptionDeleteType = QStringLiteral("delete_type");
inline const QString kQVOperationOptionVersionsPaths = QStringLiteral("versions_paths");
inline const QString kQVOperationOptionGzipped = QStringLiteral("gzipped");
inline const QString kQVOperationOptionOriginalPath = QStringLiteral("originalPath");
// A download that only replaces a file that is still there: one removed meanwhile is not brought back.
inline const QString kQVOperationOptionReplaceOnly = QStringLiteral("replaceOnly");
// An upload compared with the server's own tree of the item, not the cached
// one (which a race may have left wrong): a folder pass asks for the folder's
// tree and puts it in place of the cached part; a file missing on the server
// is sent whatever the cache says.
inline const QString kQVOperationOptionFreshRemotePart = QStringLiteral("freshRemotePart");
// A delete in sync mode: the item (a folder: the items below it) as the cached
// snapshot knew it when the user removed it (see QVDeleteJob::knownItemsAt).
inline const QString kQVOperationOptionKnownItems = QStringLiteral("knownItems");
// A delete in sync mode of an item whose folder is still here (the item alone
// was removed): should the other computer have moved a folder above it
// meanwhile, the delete follows the item to its new place. The items of a
// folder removed here as a whole go without it, so that the folder's rename
// on the other computer keeps them (a rename beats a delete).
inline const QString kQVOperationOptionItemAlone = QStringLiteral("itemAlone");
// A download pass that sends what was deleted here since its last transfer
// (the engine's stored time says the file was in sync, the server still has
// that version) as a delete to the server instead of fetching it again: the
// first pass after the service was stopped.
inline const QString kQVOperationOptionSendDeletesMadeHere = QStringLiteral("sendDeletesMadeHere");
// An upload pass that also sends the files edited here since their last
// transfer in a way that kept their size and time (see QVEditsKeepingTime):
// the first pass after the service was stopped.
inline const QString kQVOperationOptionSendEditsKeepingTime = QStringLiteral("sendEditsKeepingTime");
// A folder made on the server because one was made here: the local folder.
// Gone from there by the time the operation runs (renamed or removed before
// it reached the server, during an outage say), it is not made: made then,
// it would bring its old place back on the server, its parent included.
inline const QString kQVOperationOptionMadeHereAt = QStringLiteral("madeHereAt");

// Delete types (the "delete_type" option, backup mode).
inline const QString kQVDeleteTypeAll = QStringLiteral("all");
inline const QString kQVDeleteTypeLast = QStringLiteral("last");
inline const QString kQVDeleteTypeVersions = QStringLiteral("versions");
inline const QString kQVDeleteTypeMarkAsDeleted = QStringLiteral("mark_as_deleted");

// User-information keys (in userInfo()).
inline const QString kQVOperationOriginalPath = QStringLiteral("kQVOperationOriginalPath");
inline const QString kQVOperationNoOp = QStringLiteral("noOp");
// The local items a folder's scan found unreadable and left out (a list of paths).
inline const QString kQVOperationUnreadableItems = QStringLiteral("unreadableItems");

// Archive keys.
inline const QString kQVOperationType = QStringLiteral("kQVOperationType");
inline const QString kQVOperationDirection = QStringLiteral("kQVOperationDirection");
inline const QString kQVOperationPath = QStringLiteral("kQVOperationPath");
inline const QString kQVOperationAdditionalPath = QStringLiteral("kQVOperationAdditionalPath");

// The engine's modes, as operationForBackupOrSync() answers them.
inline const QString kQVModeBackup = QStringLiteral("backup");
inline const QString kQVModeSync = QStringLiteral("sync");

// Errors the operation records itself (beside those of the server and the disk).
inline const QString kQVSyncOperationErrorDomain = QStringLiteral("QVSyncOperation");
enum QVSyncOperationErrorCode : int {
    kQVSyncOperationErrorCopyFailed = 1,      // the upload copy could not be made
    kQVSyncOperationErrorUnsafePath = 2,      // a local path from the server leaves its root
    kQVSyncOperationErrorWriteFailed = 3,     // received data could not be written
    kQVSyncOperationErrorNoAsyncServer = 4,   // the server cannot download
    kQVSyncOperationErrorRemoteFolder = 5,    // the remote folder could not be made
    kQVSyncOperationErrorRefused = 6,         // the server refused the file for good
    kQVSyncOperationErrorSourceGone = 7,      // what a rename or delete acts on is no longer on the server
    kQVSyncOperationErrorPartlyKept = 8,      // a delete left what the other computer changed or put in the item
    kQVSyncOperationErrorDestinationGone = 9, // the file an upload was to replace went from the server meanwhile
    kQVSyncOperationErrorServerCopyChanged = 10, // a download brought other bytes than the server's tree announced
};

// One unit of transfer work on one path: synchronise (upload or download) a
// file or a folder, rename, delete, create a folder, restore from the trash,
// download a version, or undo a deletion.
//
// This class holds what every kind of work shares: the life cycle, the
// operation tree and the accessors. The work itself is done by one class per
// kind over QVSyncJob (QVSyncItemJob decides what one path needs; QVUploadJob,
// QVDownloadJob, QVDeleteJob, QVRenameJob, QVNewFolderJob, QVRestoreJob and
// QVFolderPass do it); main() picks the job for the type, the one place that
// looks at it. A job belongs to its operation and lives as long as it.
//
// start() only prepares: the work goes, as a block, onto one of the
// delegate's work queues, and the operation stays executing until
// finishedExecuting() ends it. Operations form trees: a folder operation
// makes child operations, and a parent ends only after its last child, with
// success only if its own step and every child succeeded. After each change
// on the server the operation updates the delegate's cached remote snapshot.
//
// Paths: for an upload, path() is local and additionalPath() remote; for a
// download the other way round. Held by std::shared_ptr (create()); a parent
// owns its unfinished children, a child knows its parent weakly.
//
// Threads: work runs on the work queues' threads and on network threads;
// every public function is safe from any thread. Locks are taken child
// before parent, never the other way.
class QVSyncOperation : public platform::Operation {
public:
    // The longest path, in UTF-8 bytes, the server takes; longer ones are passed over.
    static constexpr qsizetype kServerPathLimit = 1023;
    using Ptr = std::shared_ptr<QVSyncOperation>;

    // The engine held through its link (see delegate()); false when there is none.
    class EngineHold {
    public:
        explicit EngineHold(std::shared_ptr<const QVEngineLink> link);
        EngineHold(const EngineHold&) = delete;
        EngineHold& operator=(const EngineHold&) = delete;

        explicit operator bool() const { return get() != nullptr; }
        _QVSyncOperationDelegate* operator->() const { return get(); }
        _QVSyncOperationDelegate& operator*() const { return *get(); }
        _QVSyncOperationDelegate* get() const { return m_use ? m_use->get() : nullptr; }

    private:
        std::shared_ptr<const QVEngineLink> m_link;
        std::optional<QVEngineLink::Use> m_use;
    };

    // Type codes.
    static constexpr qint32 kTypeSync = 1;
    static constexpr qint32 kTypeRename = 2;
    static constexpr qint32 kTypeDelete = 3;
    static constexpr qint32 kTypeCreateDirectory = 4;
    static constexpr qint32 kTypeRestore = 5;
    static constexpr qint32 kTypeFileDownload = 6;
    static constexpr qint32 kTypeUndelete = 7;

    // Direction codes.
    static constexpr qint32 kDirectionUpload = 1;
    static constexpr qint32 kDirectionDownload = 2;

    // Transfer operations of one folder pass that exist at once (queued or
    // running); the rest wait as bare paths until earlier ones end.
    static constexpr std::size_t kTransfersInFlight = 1000;

    // Conflict resolution modes; any other value overwrites.
    static constexpr qint32 kConflictModeAsk = -1;
    static constexpr qint32 kConflictModeCancel = 0;
    static constexpr qint32 kConflictModeNewerWins = 2;  // an older source never replaces a newer file
    static constexpr qint32 kConflictModeKeepBoth = 3;

    QVSyncOperation();
    QVSyncOperation(qint32 type, qint32 direction);
    ~QVSyncOperation() override;

    static Ptr create();
    static Ptr create(qint32 type, qint32 direction);
    // A sync of one item in the given direction: from `path` to `additionalPath`.
    static Ptr createSync(qint32 direction, const QString& path, const QString& additionalPath,
                          const QVariantMap& options = {});

    // A new operation with the type, direction, delegate, conflict mode,
    // options, server and clock of this one; no paths, parent or children.
    Ptr copy() const;

    // The archived form holds type, direction, path and additional path only.
    void encodeWithCoder(QVariantMap& coder) const;
    // Everything not archived holds its zero value (conflict mode 0, no options).
    static Ptr initWithCoder(const QVariantMap& coder);

    // Extensions of folders that are documents; nothing in the engine reads them.
    static QStringList possibleBundleExtensions();

    // Remote snapshot operations, run inside the delegate's serialised access.
    QVariantMap attributeOfRemoteFile(const QString& remotePath);
    // The server's own answer for a file the cached tree lacks, taken into the tree; empty when it has none.
    QVariantMap fileTheServerHolds(const QString& remotePath);
    void addItemToRemoteSnapshot(const QString& remotePath, const QVariantMap& fileInfo);
    // For an item this operation made on the server (DirSnapshot::addItemMadeHere).
    void addItemMadeOnServer(const QString& remotePath, const QVariantMap& fileInfo);
    void addPartialSnapToRemoteSnapshot(const DirSnapshot& snapshot, const QString& remotePath);
    void removeItemInRemoteSnapshot(const QString& remotePath);
    // A move this operation made on the server (DirSnapshot::moveItemMadeHere).
    void moveItemInRemoteSnapshot(const QString& oldPath, const QString& newPath);
    // Restores an item from the server's trash, and the cached tree follows it;
    // false when the server did not restore it or did not say where to.
    bool restoreFromServerTrash(const QString& trashed, QString* restored);

    // Life cycle.
    void resolveConflict();
    void cancel() override;
    // Ends the operation (a parent only once its last child has ended).
    void finishedExecuting();
    // The same for symbolic links: no pause, completion told after the end.
    void finishedExecutingSymLink();
    // The unfinished children, and with recursive their descendants after each.
    std::vector<Ptr> suboperations(bool recursive) const;
    // The same path or the same additional path.
    bool isOnPath(const QString& path) const;
    // The path or the additional path lies directly in the folder.
    bool isInPath(const QString& folder) const;

    // The source and the destination as they are now (remote ones as the
    // cached remote snapshot holds them); false when there is none.
    bool checkSourceFile(platform::Error* error = nullptr);
    bool checkDestinationFile(platform::Error* error = nullptr);

    // Accessors.
    bool isConcurrent() const { return true; }
    platform::Error lastError() const;
    bool hasConflict() const { return false; }
    bool successful() const;
    void setSuccessful(bool successful);
    // Unsuccessful because the server refused the file for good (now or on an
    // earlier pass, the file unchanged since): it is not sent again until it
    // changes, so it is no failure to retry, and it fails no parent; the
    // pass still counts it as an item that is not backed up.
    bool isSetAside() const;
    qint32 type() const;
    void setType(qint32 type);
    // The engine for one step of the work, held for as long as the hold
    // lives: an engine that ends waits for the steps inside it, and a step
    // that begins after it let its operations go finds none. A step takes
    // one hold and passes the engine on; it never reads it again midway.
    EngineHold delegate() const;
    // Also fixes the operation's mode to the engine's.
    void setDelegate(_QVSyncOperationDelegate* delegate);
    std::shared_ptr<QSSServer> server() const;
    void setServer(const std::shared_ptr<QSSServer>& server);
    QVariantMap userInfo() const;
    // Adds the values to userInfo (an upload adds the version the server made).
    void mergeUserInfo(const QVariantMap& values);
    qint32 preferredConfilctReolutionMode() const;
    void setPreferredConfilctReolutionMode(qint32 mode);
    std::vector<Ptr> childOperations() const;
    void setChildOperations(const std::vector<Ptr>& children);
    Ptr parentOperation() const;
    // Also makes this operation one of the parent's children.
    void setParentOperation(const Ptr& parent);
    QString path() const;
    void setPath(const QString& path);
    QString backup_session_identifier() const;
    void setBackup_session_identifier(const QString& identifier);
    QString additionalPath() const;
    void setAdditionalPath(const QString& path);
    QVariantMap sourceFileInfo() const;
    QStringList specPaths() const;
    void setSpecPaths(const QStringList& paths);
    qint64 max_concurrent() const;
    void setMax_concurrent(qint64 value);
    qint64 override_concurrent() const;
    void setOverride_concurrent(qint64 value);
    bool override_parallel() const;
    void setOverride_parallel(bool value);
    qint32 direction() const;
    void setDirection(qint32 direction);
    bool takingSnapshot() const;
    void setTakingSnapshot(bool taking);
    quint64 diffCount() const;
    void setDiffCount(quint64 count);
    QVariantMap options() const;
    void setOptions(const QVariantMap& options);

    // The time source of the history record (seconds since 1970); copies keep it.
    std::shared_ptr<QVClock> clock() const;
    void setClock(const std::shared_ptr<QVClock>& clock);

protected:
    void main() override;
    void cancelledBeforeStart() override;

private:
    // The kinds of work reach the private half below; nobody else does.
    friend class QVSyncJob;
    friend class QVSyncItemJob;
    friend class QVUploadJob;
    friend class QVDownloadJob;
    friend class QVDeleteJob;
    friend class QVRenameJob;
    friend class QVNewFolderJob;
    friend class QVRestoreJob;
    friend class QVFolderPass;

    struct ZeroValues {};

    explicit QVSyncOperation(ZeroValues);

    Ptr self();
    // Under this operation's m_lock.
    void adoptChild(const Ptr& child);
    void dropChild(const QVSyncOperation& child);
    bool isBackupMode() const;
    // Unsuccessful; the error (when given) becomes the last error.
    void fail(const platform::Error& error = {});
    void setLastError(const platform::Error& error);
    // Unsuccessful and set aside (see isSetAside()).
    void markSetAside();
    void replaceUserInfo(const QVariantMap& values);
    void setSourceFileInfo(const QVariantMap& info);
    QVariantMap destinationFileInfo() const;
    void setDestinationFileInfo(const QVariantMap& info);
    bool existsAtDestination(const QString& candidate) const;
    // Makes the destination the first free name the engine offers for keeping both.
    void takeKeepBothName(const QString& original);
    // The job of the kind, made by `make` on first use.
    QVSyncJob& jobOfKind(const std::type_info& kind, const std::function<std::unique_ptr<QVSyncJob>()>& make);
    // The transfers of a folder pass not made yet; the pass ends only once they are.
    void setTransferFeed(const std::shared_ptr<QVTransferFeed>& feed);
    std::shared_ptr<QVTransferFeed> transferFeed() const;

    // Ending (QVSyncOperationFinish.cpp).
    void finishExecuting(bool symbolicLink);
    void reportCompletion();
    void endParent(const Ptr& parent, bool symbolicLink);
    void endPass(bool symbolicLink);
    void endIncompletePass(QVOperationStatus& status, quint64 failed, bool symbolicLink);

    mutable platform::RecursiveLock m_lock;   // the operation's monitor (life cycle, children)
    mutable std::mutex m_fieldsMutex;          // guards the value fields below

    std::shared_ptr<const QVEngineLink> m_engine;
    bool m_backupMode = false;                  // the engine's mode when it was set
    std::shared_ptr<QSSServer> m_server;
    std::shared_ptr<QVClock> m_clock;
    qint32 m_direction = 0;
    qint32 m_conflictMode = kConflictModeAsk;
    qint32 m_type = 0;
    std::weak_ptr<QVSyncOperation> m_parent;
    QString m_path;
    QString m_sessionIdentifier;
    QString m_additionalPath;
    QStringList m_specPaths;
    qint64 m_maxConcurrent = 0;
    qint64 m_overrideConcurrent = 0;
    bool m_overrideParallel = false;
    QVariantMap m_userInfo;
    // Keyed by the order of linking, so a child's end removes it in log(n)
    // even from a folder with hundreds of thousands of children.
    std::map<quint64, Ptr> m_children;          // guarded by m_lock
    quint64 m_nextChildKey = 0;                 // guarded by m_lock
    quint64 m_keyInParent = 0;                  // guarded by the parent's m_lock
    std::shared_ptr<QVTransferFeed> m_feed;    // guarded by m_lock: the transfers not made yet
    std::shared_ptr<QVTransferFeed> m_fedBy;   // the feed whose room this operation takes; set before it starts
    bool m_takingSnapshot = true;
    quint64 m_diffCount = 0;
    QVariantMap m_sourceFileInfo;
    QVariantMap m_options;
    bool m_successful = false;
    bool m_setAside = false;
    platform::Error m_lastError;
    QVariantMap m_destinationFileInfo;
    // The jobs that did this operation's work, guarded by m_fieldsMutex.
    std::vector<std::unique_ptr<QVSyncJob>> m_jobs;
};
