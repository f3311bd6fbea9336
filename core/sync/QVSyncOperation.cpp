// The sync operation's model and life cycle: creation, archiving, the remote
// snapshot operations, start and its choice of the kind of work, the source
// and destination information, conflict resolution, children, cancellation,
// path relations and the accessors. Ending is in QVSyncOperationFinish.cpp;
// the work in the job classes (QVSyncJob and its kinds).
#include "core/sync/QVSyncOperation.h"

#include "core/net/QVClock.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/sync/QVDeleteJob.h"
#include "core/sync/QVDownloadJob.h"
#include "core/sync/QVLocalFiles.h"
#include "core/sync/QVNewFolderJob.h"
#include "core/sync/QVRenameJob.h"
#include "core/sync/QVRestoreJob.h"
#include "core/sync/QVSyncItemJob.h"
#include "core/sync/QVTransferFeed.h"
#include "core/util/StringAdditions.h"
#include "platform/log/Log.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// The parent folder of a path as text ("/" for "/a", "/" for "/").
QString parentOfPath(const QString& path)
{
    // The standardized text is taken to carry no trailing slash, so "/a/b" has its last slash at 2
    // and gives "/a", and "/a" has it at 0 and gives "/".
    const QString standardized = standardizedPath(path);
    const qsizetype slash = standardized.lastIndexOf(QLatin1Char('/'));
    // A bare name or an empty path comes back unchanged. isInPath() relies on this: a path that is
    // its own parent lies in no folder.
    if (slash < 0)
        return standardized;
    return slash == 0 ? QStringLiteral("/") : standardized.left(slash);
}

} // namespace

// Asynchronous: the return of main() does not end the operation, only finishedExecuting() does, so
// each way through the work has to reach that call once.
QVSyncOperation::QVSyncOperation() : platform::Operation(Kind::Asynchronous), m_clock(QVClock::system()) {}

QVSyncOperation::QVSyncOperation(qint32 type, qint32 direction) : QVSyncOperation()
{
    m_type = type;
    m_direction = direction;
}

// For initWithCoder() alone: an archive holds neither of these two fields, so a decoded operation
// gets them set here.
QVSyncOperation::QVSyncOperation(ZeroValues) : QVSyncOperation()
{
    m_conflictMode = 0;
    m_takingSnapshot = false;
}

QVSyncOperation::~QVSyncOperation() = default;

QVSyncOperation::Ptr QVSyncOperation::create()
{
    return std::make_shared<QVSyncOperation>();
}

QVSyncOperation::Ptr QVSyncOperation::create(qint32 type, qint32 direction)
{
    return std::make_shared<QVSyncOperation>(type, direction);
}

// In both directions `path` is the source and `additionalPath` the destination; the direction says
// which of the two is on the server. The engine and the server are not set here and have to be
// given before the operation starts.
QVSyncOperation::Ptr QVSyncOperation::createSync(qint32 direction, const QString& path, const QString& additionalPath,
                                                const QVariantMap& options)
{
    Ptr operation = create(kTypeSync, direction);
    operation->setPath(path);
    operation->setAdditionalPath(additionalPath);
    operation->setOptions(options);
    return operation;
}

// Takes over the settings, not the item: paths, file information, user info, result, parent and
// children are left out, so the caller has to set the paths. One lock covers all the reads, so the
// engine link and the backup mode that setDelegate() stored together stay a pair.
QVSyncOperation::Ptr QVSyncOperation::copy() const
{
    Ptr duplicate = create();
    const std::lock_guard lock(m_fieldsMutex);
    duplicate->m_direction = m_direction;
    duplicate->m_type = m_type;
    duplicate->m_engine = m_engine;
    duplicate->m_backupMode = m_backupMode;
    duplicate->m_conflictMode = m_conflictMode;
    duplicate->m_options = m_options;
    duplicate->m_server = m_server;
    duplicate->m_clock = m_clock;
    return duplicate;
}

void QVSyncOperation::encodeWithCoder(QVariantMap& coder) const
{
    // Only these four values survive archiving. Engine, server, options and conflict mode belong
    // to the running engine and have to be set again on a decoded operation.
    const std::lock_guard lock(m_fieldsMutex);
    coder.insert(kQVOperationType, m_type);
    coder.insert(kQVOperationDirection, m_direction);
    coder.insert(kQVOperationPath, m_path);
    coder.insert(kQVOperationAdditionalPath, m_additionalPath);
}

QVSyncOperation::Ptr QVSyncOperation::initWithCoder(const QVariantMap& coder)
{
    Ptr decoded(new QVSyncOperation(ZeroValues{}));
    // A missing key does not fail the decoding: it gives 0 or an empty string, and main() ends an
    // operation whose type it does not know.
    decoded->m_type = coder.value(kQVOperationType).toInt();
    decoded->m_direction = coder.value(kQVOperationDirection).toInt();
    decoded->m_path = coder.value(kQVOperationPath).toString();
    decoded->m_additionalPath = coder.value(kQVOperationAdditionalPath).toString();
    return decoded;
}

QStringList QVSyncOperation::possibleBundleExtensions()
{
    // The extensions keep their dot and one entry is a whole folder name, so they compare with the
    // end of a name, not with QFileInfo::suffix(), which leaves the dot out.
    return {QStringLiteral(".app"),   QStringLiteral(".lpdf"),      QStringLiteral(".rtfd"),
            QStringLiteral(".oo3"),   QStringLiteral(".aplibrary"), QStringLiteral("Photo Booth Library"),
            QStringLiteral(".pages"), QStringLiteral(".numbers"),   QStringLiteral(".keynote")};
}

QVSyncOperation::Ptr QVSyncOperation::self()
{
    // Needs a shared_ptr that already owns the operation, so it cannot be used from a constructor.
    // Queued blocks capture the result to keep the operation alive until they have run.
    return std::static_pointer_cast<QVSyncOperation>(shared_from_this());
}

bool QVSyncOperation::isBackupMode() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_backupMode;
}

// ---- The engine ----------------------------------------------------------------------------

QVSyncOperation::EngineHold::EngineHold(std::shared_ptr<const QVEngineLink> link) : m_link(std::move(link))
{
    // An operation that was given no engine has no link; its hold stays without a use, and callers
    // find no delegate in it.
    if (m_link)
        m_use.emplace(*m_link);
}

// Callers keep the returned hold in a variable for as long as they use the delegate, and test it
// first, since the engine may have let its operations go.
QVSyncOperation::EngineHold QVSyncOperation::delegate() const
{
    std::shared_ptr<const QVEngineLink> link;
    {
        // Only the copy of the link is made under the lock. The use of the engine is taken after
        // it, so that a wait there would not keep other threads from the operation's fields.
        const std::lock_guard lock(m_fieldsMutex);
        link = m_engine;
    }
    return EngineHold(std::move(link));
}

void QVSyncOperation::setDelegate(_QVSyncOperationDelegate* delegate)
{
    // Asked once here: an engine that ends while the operation runs does not change what it does.
    const bool backup = delegate && delegate->operationForBackupOrSync() == kQVModeBackup;
    // The delegate is called before the lock is taken, so it may read this operation's fields
    // while it answers. Link and mode are then stored in one step. A null delegate clears both.
    std::shared_ptr<const QVEngineLink> link = delegate ? delegate->operationsLink() : nullptr;
    const std::lock_guard lock(m_fieldsMutex);
    m_engine = std::move(link);
    m_backupMode = backup;
}

// ---- Remote snapshot operations ------------------------------------------------------------

QVariantMap QVSyncOperation::attributeOfRemoteFile(const QString& remotePath)
{
    // Stays empty without an engine or a snapshot, which callers read as "not there". The block
    // fills this local by reference, so it has to have run by the time
    // performBlockWithRemoteSnapshot() returns.
    QVariantMap attributes;
    if (const auto owner = delegate()) {
        owner->performBlockWithRemoteSnapshot([&](DirSnapshot* snapshot) {
            if (snapshot)
                attributes = snapshot->attributesOfItemAtPath(remotePath);
        });
    }
    return attributes;
}

QVariantMap QVSyncOperation::fileTheServerHolds(const QString& remotePath)
{
    // Asks the server itself, past the cached tree. Only a regular file with a modification time
    // counts; a folder or an answer without the time gives an empty map.
    const std::shared_ptr<QSSServer> remote = server();
    QVariantMap current;
    if (!remote || !remote->fileExistsAtPathAdditionalInfo(remotePath, &current)
        || current.value(NSFileType) != NSFileTypeRegular || !current.contains(NSFileModificationDate))
        return {};
    // The answer goes into the snapshot and is read back from it, so the caller gets attributes in
    // the same form as from attributeOfRemoteFile(). Without an engine the read gives an empty
    // map, though the server has the file.
    addItemToRemoteSnapshot(remotePath, current);
    return attributeOfRemoteFile(remotePath);
}

void QVSyncOperation::addItemToRemoteSnapshot(const QString& remotePath, const QVariantMap& fileInfo)
{
    if (const auto owner = delegate()) {
        owner->performBlockWithRemoteSnapshot([&](DirSnapshot* snapshot) {
            if (snapshot)
                snapshot->addItemAtPath(remotePath, fileInfo);
        });
    }
}

void QVSyncOperation::addItemMadeOnServer(const QString& remotePath, const QVariantMap& fileInfo)
{
    // For an item this operation made on the server itself; addItemToRemoteSnapshot() takes what
    // the server reported. Removing and moving go by the snapshot's made-here calls as well.
    if (const auto owner = delegate()) {
        owner->performBlockWithRemoteSnapshot([&](DirSnapshot* snapshot) {
            if (snapshot)
                snapshot->addItemMadeHere(remotePath, fileInfo);
        });
    }
}

void QVSyncOperation::addPartialSnapToRemoteSnapshot(const DirSnapshot& partial, const QString& remotePath)
{
    if (const auto owner = delegate()) {
        owner->performBlockWithRemoteSnapshot([&](DirSnapshot* snapshot) {
            if (!snapshot)
                return;
            // Merge and both hash computations share one block, so the snapshot is handed back
            // with a hash that already covers the added part.
            snapshot->computeHash();
            snapshot->addPartial(partial, remotePath);
            snapshot->computeHash();
        });
    }
}

void QVSyncOperation::removeItemInRemoteSnapshot(const QString& remotePath)
{
    if (const auto owner = delegate()) {
        owner->performBlockWithRemoteSnapshot([&](DirSnapshot* snapshot) {
            if (!snapshot)
                return;
            snapshot->removeItemAtPath(remotePath);
            snapshot->noteMadeHere(remotePath);
        });
    }
}

void QVSyncOperation::moveItemInRemoteSnapshot(const QString& oldPath, const QString& newPath)
{
    if (const auto owner = delegate()) {
        owner->performBlockWithRemoteSnapshot([&](DirSnapshot* snapshot) {
            if (snapshot)
                snapshot->moveItemMadeHere(oldPath, newPath);
        });
    }
}

bool QVSyncOperation::restoreFromServerTrash(const QString& trashed, QString* restored)
{
    const std::shared_ptr<QSSServer> remote = server();
    // `restored` must not be null: it is read as soon as the server reports success. The server
    // chooses the path, and an empty one counts as a failure because the snapshot would have
    // nowhere to move the item to.
    if (!remote || !remote->restoreFile(trashed, restored) || restored->isEmpty())
        return false;
    moveItemInRemoteSnapshot(trashed, *restored);
    return true;
}

// ---- Start ---------------------------------------------------------------------------------

void QVSyncOperation::cancelledBeforeStart()
{
    // main() does not run for such an operation, so it is ended here. The result is set first,
    // since finishing is what lets others act on it.
    setSuccessful(false);
    QV_LOG("*** CANCEL ***");
    finishedExecuting();
}

void QVSyncOperation::main()
{
    // The hold lasts for this call only and is gone before the work is picked. The delegate's
    // didStartOperation() is a later step, sent by QVSyncJob when queued work really runs.
    if (const auto owner = delegate())
        owner->aboutToStartOperation(this);
    // The one place that looks at the type: it picks the kind of work.
    switch (type()) {
    // Each job call may return with the work merely queued. After it nothing here may touch the
    // result, which belongs to the job from then on.
    case kTypeSync:
        QVSyncJob::of<QVSyncItemJob>(*this).performSync();
        return;
    case kTypeRename:
        QVSyncJob::of<QVRenameJob>(*this).performRename();
        return;
    case kTypeDelete:
        QVSyncJob::of<QVDeleteJob>(*this).performDelete();
        return;
    case kTypeCreateDirectory:
        QVSyncJob::of<QVNewFolderJob>(*this).performCreateDirectory();
        return;
    case kTypeRestore:
        QVSyncJob::of<QVRestoreJob>(*this).performRestore();
        return;
    case kTypeFileDownload:
        QVSyncJob::of<QVDownloadJob>(*this).startFileDownload();
        return;
    // Uses the same QVRestoreJob class as kTypeRestore, by another entry point.
    case kTypeUndelete:
        QVSyncJob::of<QVRestoreJob>(*this).unmakrFromDelete();
        return;
    default:
        // No creator makes other codes; ending here keeps a stray one from
        // holding its queue for ever.
        QV_LOG("Unknown operation type %d on %s", type(), qPrintable(path()));
        fail();
        finishedExecuting();
    }
}

// Does not end the operation; callers follow with finishedExecuting(). A null error keeps the one
// recorded before: when confineLocalWrite() has failed the operation with the unsafe-path error, a
// later plain fail() leaves that error in place.
void QVSyncOperation::fail(const platform::Error& error)
{
    const std::lock_guard lock(m_fieldsMutex);
    m_successful = false;
    if (!error.isNull())
        m_lastError = error;
}

bool QVSyncOperation::isSetAside() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_setAside;
}

void QVSyncOperation::markSetAside()
{
    // Both flags change under one lock, so no reader finds the operation set aside and still
    // successful. The last error is left as it was.
    const std::lock_guard lock(m_fieldsMutex);
    m_successful = false;
    m_setAside = true;
}

// ---- Source and destination ---------------------------------------------------------------

bool QVSyncOperation::checkSourceFile(platform::Error* error)
{
    QVariantMap info;
    // For a download path() is a server path; with any other direction it is a local one.
    if (direction() == kDirectionDownload) {
        info = attributeOfRemoteFile(path());
        // The cached tree may lack what the server holds: a listing of the
        // folder taken while the item was in the trash (what a delete spared,
        // back from there) leaves it out. The server says.
        if (info.isEmpty())
            info = fileTheServerHolds(path());
        // The server's answer covers regular files only, so a remote folder that the snapshot
        // lacks still ends here as missing.
        if (info.isEmpty() && error)
            *error = platform::Error(kQVSyncOperationErrorDomain, ENOENT, QStringLiteral("Source file doesn't exist"));
    } else {
        // Errors other than ENOENT, such as a refused permission, reach the caller as the file
        // system gave them. Only the missing item is recast, so that both directions report it
        // with the same domain and code.
        info = QVLocalFiles::attributesOfItemAtPath(path(), error);
        // A local item gone is the engine's finding as a remote one is: a
        // repeat finds it gone again, and whatever takes its place brings an
        // upload of its own.
        if (info.isEmpty() && error && error->code == ENOENT)
            *error = platform::Error(kQVSyncOperationErrorDomain, ENOENT, QStringLiteral("Source file doesn't exist"));
    }
    // Stored even when empty, so that information from an earlier check does not outlive the item.
    setSourceFileInfo(info);
    return !info.isEmpty();
}

bool QVSyncOperation::checkDestinationFile(platform::Error* error)
{
    // For an upload this is the cached tree's view, without a question to the server, and `error`
    // stays untouched when the item is missing. Callers go by the return value; a missing
    // destination may simply be a new item.
    const QVariantMap info = direction() == kDirectionUpload
                                 ? attributeOfRemoteFile(additionalPath())
                                 : QVLocalFiles::attributesOfItemAtPath(additionalPath(), error);
    setDestinationFileInfo(info);
    return !info.isEmpty();
}

// ---- Conflicts -----------------------------------------------------------------------------

bool QVSyncOperation::existsAtDestination(const QString& candidate) const
{
    // QFileInfo::exists() follows links and is false for a broken one, yet the link still occupies
    // the name, hence the second test.
    if (direction() == kDirectionDownload)
        return QFileInfo(candidate).exists() || QFileInfo(candidate).isSymLink();
    // Asks the server rather than the snapshot, which may lack an item. Without a server no name
    // counts as taken, so the search in takeKeepBothName() stops at its first candidate.
    const std::shared_ptr<QSSServer> remote = server();
    return remote && remote->fileExistsAtPath(candidate);
}

void QVSyncOperation::resolveConflict()
{
    QV_LOG("Confict found on operation type: %u\ndirection: %u\npath: %s\nadditional path: %s\n", type(),
           direction(), qPrintable(path()), qPrintable(additionalPath()));
    qint32 mode = preferredConfilctReolutionMode();
    if (mode == kConflictModeAsk) {
        if (const auto owner = delegate())
            mode = owner->operationShouldHandleConflict(this);
        if (mode == kConflictModeAsk) {
            // A broken contract of the engine; cancelling is the one answer that loses nothing.
            QV_LOG("UnHandled or Invalid Conflict Resolution Mode");
            mode = kConflictModeCancel;
        }
        // The answer replaces "ask", so another conflict on this operation is settled the same way
        // without asking again.
        setPreferredConfilctReolutionMode(mode);
    }
    QV_LOG("Confict solved! Resolution mode %u", mode);
    if (mode == kConflictModeKeepBoth) {
        QV_LOG("Confict solved! Resolution mode Keep both");
        const QString original = additionalPath();
        // Recorded before the search below changes additionalPath(); afterwards this entry is
        // where the wanted destination can still be found.
        mergeUserInfo({{kQVOperationOriginalPath, original}});
        takeKeepBothName(original);
    } else if (mode == kConflictModeCancel) {
        QV_LOG("Confict solved! Resolution mode CANCEL");
        cancel();
    } else {
        QV_LOG("Confict solved! Resolution mode OVERWRITE");
    }
    // Reported for every mode, cancelling included. The keep-both search can cancel too, so
    // callers have to look at isCancelled() before they go on with the transfer.
    if (const auto owner = delegate())
        owner->didSolvedConflictOnOperation(this);
}

// The engine is held for each name only: whether a name is free is the
// server's answer, which an engine that ends does not wait for.
void QVSyncOperation::takeKeepBothName(const QString& original)
{
    for (qint32 iteration = 1;; ++iteration) {
        std::optional<QString> candidate;
        if (const auto owner = delegate())
            candidate = owner->alternativeFilename(original, iteration);
        if (!candidate) {
            // The engine went while a name was sought: the name taken last
            // is another file's, and nothing may be written over it.
            if (iteration > 1) {
                // Say the name of iteration 1 is taken and the engine goes before iteration 2:
                // additionalPath() then holds that taken name, so the original is put back and the
                // operation cancelled.
                setAdditionalPath(original);
                cancel();
            }
            return;
        }
        // Set before it is tested, so the path is already right when the loop ends. An empty
        // candidate ends the search too, rather than asking for names without end.
        setAdditionalPath(*candidate);
        if (candidate->isEmpty() || !existsAtDestination(*candidate))
            return;
    }
}

// ---- Children and cancellation -------------------------------------------------------------

void QVSyncOperation::setParentOperation(const Ptr& parent)
{
    {
        // The parent owns its children and a child refers back weakly, so the two do not keep each
        // other alive. This lock is released before the parent's is taken; the two are not held
        // together here. A former parent keeps its entry for the child.
        const std::lock_guard lock(m_fieldsMutex);
        m_parent = parent;
    }
    if (!parent)
        return;
    const platform::RecursiveLock::Guard guard(parent->m_lock);
    parent->adoptChild(self());
}

void QVSyncOperation::adoptChild(const Ptr& child)
{
    // The caller holds m_lock of this operation. Keys only count up and are not reset when the
    // children are replaced, so a new child does not meet an old key.
    child->m_keyInParent = m_nextChildKey++;
    m_children.emplace(child->m_keyInParent, child);
}

void QVSyncOperation::dropChild(const QVSyncOperation& child)
{
    // Takes no lock itself; m_children is guarded by m_lock. Say a child got key 0 here and then
    // key 5 from another operation: looking up 5 finds nothing or a different child, and the
    // search by address finds it under 0.
    auto found = m_children.find(child.m_keyInParent);
    // A child handed to more than one operation keeps the key of the last.
    if (found == m_children.end() || found->second.get() != &child)
        found = std::find_if(m_children.begin(), m_children.end(),
                             [&](const auto& entry) { return entry.second.get() == &child; });
    if (found != m_children.end())
        m_children.erase(found);
}

QVSyncOperation::Ptr QVSyncOperation::parentOperation() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_parent.lock();
}

std::vector<QVSyncOperation::Ptr> QVSyncOperation::suboperations(bool recursive) const
{
    std::vector<Ptr> children;
    {
        // The list is copied under the lock and walked after it, so children may come and go
        // meanwhile; the copies keep them alive. Children added later are not in it.
        const platform::RecursiveLock::Guard guard(m_lock);
        children.reserve(m_children.size());
        for (const auto& entry : m_children)
            children.push_back(entry.second);
    }
    if (!recursive)
        return children;
    std::vector<Ptr> all;
    for (const Ptr& child : children) {
        // Each child comes before everything below it: a child B that holds C gives B, then C.
        all.push_back(child);
        const std::vector<Ptr> below = child->suboperations(true);
        all.insert(all.end(), below.begin(), below.end());
    }
    return all;
}

void QVSyncOperation::cancel()
{
    // The transfers not made yet go in one step, without running each one
    // through the feeding loop; only those in flight are cancelled one by one.
    if (const std::shared_ptr<QVTransferFeed> feed = transferFeed(); feed && feed->cancel())
        fail();
    // The feed was stopped first, so it does not replace the children cancelled here with new
    // ones. Direct children are enough, as each passes the call on to its own. The loop runs over
    // a copy, which a child that ends and leaves its parent does not disturb.
    for (const Ptr& child : suboperations(false))
        child->cancel();
    platform::Operation::cancel();
}

std::vector<QVSyncOperation::Ptr> QVSyncOperation::childOperations() const
{
    return suboperations(false);
}

void QVSyncOperation::setChildOperations(const std::vector<Ptr>& children)
{
    // Replaces the whole set. Unlike setParentOperation() it leaves each child's own parent link
    // as it is.
    const platform::RecursiveLock::Guard guard(m_lock);
    m_children.clear();
    for (const Ptr& child : children)
        adoptChild(child);
}

void QVSyncOperation::setTransferFeed(const std::shared_ptr<QVTransferFeed>& feed)
{
    const platform::RecursiveLock::Guard guard(m_lock);
    m_feed = feed;
}

std::shared_ptr<QVTransferFeed> QVSyncOperation::transferFeed() const
{
    // Guarded by m_lock, like the children. The caller gets its own reference, so cancel() can
    // stop the feed without holding the lock.
    const platform::RecursiveLock::Guard guard(m_lock);
    return m_feed;
}

// ---- Jobs ----------------------------------------------------------------------------------

QVSyncJob& QVSyncOperation::jobOfKind(const std::type_info& kind,
                                      const std::function<std::unique_ptr<QVSyncJob>()>& make)
{
    // Held from the search to the insertion, so two threads asking at once get the same job.
    // `make` runs under it too, so a job's constructor should only store the operation, as
    // QVSyncJob's does, and not read its fields.
    const std::lock_guard lock(m_fieldsMutex);
    for (const std::unique_ptr<QVSyncJob>& job : m_jobs) {
        // The exact class has to match; a job of a derived class is not found under its base.
        if (typeid(*job) == kind)
            return *job;
    }
    m_jobs.push_back(make());
    // The reference stays valid when more jobs are added: the vector may move its pointers, but
    // not the jobs they own.
    return *m_jobs.back();
}

// ---- Path relations ------------------------------------------------------------------------

bool QVSyncOperation::isOnPath(const QString& candidate) const
{
    if (isEqualToPath(path(), candidate))
        return true;
    // An operation on a single path leaves this empty, and an empty path must not match an empty
    // candidate.
    const QString additional = additionalPath();
    return !additional.isEmpty() && isEqualToPath(additional, candidate);
}

bool QVSyncOperation::isInPath(const QString& folder) const
{
    const QString own = standardizedPath(path());
    const QString additional = standardizedPath(additionalPath());
    // The root (or an empty path) lies in no folder.
    if (parentOfPath(own) == own)
        return false;
    // One path that is its own parent is enough for a no, even if the other lies directly in the
    // folder.
    if (!additional.isEmpty() && parentOfPath(additional) == additional)
        return false;
    const QString standardizedFolder = standardizedPath(folder);
    // Direct parents only: "/a/b" is in "/a", but "/a/b/c" is not. Either of the two paths may
    // match.
    return parentOfPath(own) == standardizedFolder ||
           (!additional.isEmpty() && parentOfPath(additional) == standardizedFolder);
}

// ---- Accessors -----------------------------------------------------------------------------

platform::Error QVSyncOperation::lastError() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_lastError;
}

void QVSyncOperation::setLastError(const platform::Error& error)
{
    // Leaves the success flag alone and, unlike fail(), lets a null error clear the recorded one.
    const std::lock_guard lock(m_fieldsMutex);
    m_lastError = error;
}

// Getter and setter of a field guarded by m_fieldsMutex.
#define QV_FIELD_ACCESSORS(Type, Param, getter, setter, member)                                           \
    Type QVSyncOperation::getter() const                                                                  \
    {                                                                                                     \
        const std::lock_guard lock(m_fieldsMutex);                                                        \
        return member;                                                                                    \
    }                                                                                                     \
    void QVSyncOperation::setter(Param value)                                                             \
    {                                                                                                     \
        const std::lock_guard lock(m_fieldsMutex);                                                        \
        member = value;                                                                                   \
    }

// Getters return copies, so a caller can keep a value while another thread sets the field. Each
// call locks by itself: two getters in a row may see different states, and reading a map, changing
// it and setting it back can lose another thread's change.
QV_FIELD_ACCESSORS(bool, bool, successful, setSuccessful, m_successful)
QV_FIELD_ACCESSORS(qint32, qint32, type, setType, m_type)
QV_FIELD_ACCESSORS(qint32, qint32, direction, setDirection, m_direction)
QV_FIELD_ACCESSORS(qint32, qint32, preferredConfilctReolutionMode, setPreferredConfilctReolutionMode, m_conflictMode)
QV_FIELD_ACCESSORS(std::shared_ptr<QSSServer>, const std::shared_ptr<QSSServer>&, server, setServer, m_server)
QV_FIELD_ACCESSORS(std::shared_ptr<QVClock>, const std::shared_ptr<QVClock>&, clock, setClock, m_clock)
QV_FIELD_ACCESSORS(QString, const QString&, path, setPath, m_path)
QV_FIELD_ACCESSORS(QString, const QString&, backup_session_identifier, setBackup_session_identifier, m_sessionIdentifier)
QV_FIELD_ACCESSORS(QString, const QString&, additionalPath, setAdditionalPath, m_additionalPath)
QV_FIELD_ACCESSORS(QStringList, const QStringList&, specPaths, setSpecPaths, m_specPaths)
QV_FIELD_ACCESSORS(qint64, qint64, max_concurrent, setMax_concurrent, m_maxConcurrent)
QV_FIELD_ACCESSORS(qint64, qint64, override_concurrent, setOverride_concurrent, m_overrideConcurrent)
QV_FIELD_ACCESSORS(bool, bool, override_parallel, setOverride_parallel, m_overrideParallel)
QV_FIELD_ACCESSORS(bool, bool, takingSnapshot, setTakingSnapshot, m_takingSnapshot)
QV_FIELD_ACCESSORS(quint64, quint64, diffCount, setDiffCount, m_diffCount)
QV_FIELD_ACCESSORS(QVariantMap, const QVariantMap&, options, setOptions, m_options)
QV_FIELD_ACCESSORS(QVariantMap, const QVariantMap&, sourceFileInfo, setSourceFileInfo, m_sourceFileInfo)
QV_FIELD_ACCESSORS(QVariantMap, const QVariantMap&, destinationFileInfo, setDestinationFileInfo, m_destinationFileInfo)

#undef QV_FIELD_ACCESSORS

QVariantMap QVSyncOperation::userInfo() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_userInfo;
}

void QVSyncOperation::mergeUserInfo(const QVariantMap& values)
{
    const std::lock_guard lock(m_fieldsMutex);
    // Keys already there get the new value and the others stay, in one step under the lock. So the
    // original path from resolveConflict() survives when QVSyncJob adds its moved-aside list,
    // while a second such list replaces the first.
    m_userInfo.insert(values);
}

void QVSyncOperation::replaceUserInfo(const QVariantMap& values)
{
    const std::lock_guard lock(m_fieldsMutex);
    // Drops every earlier entry, including the original path that resolveConflict() recorded.
    m_userInfo = values;
}
