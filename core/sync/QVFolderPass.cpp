// Sub-operation scheduling: a top-level folder operation compares a fresh
// scan of its local folder with its part of the cached remote snapshot, pairs
// recorded renames, runs the deletes and renames at once as child operations
// and hands the transfers, as bare relative paths, to a paced background loop
// that makes their operations as earlier ones end. Counts and sizes go to the
// service's status information.
#include "core/sync/QVFolderPass.h"

#include "core/sync/QVDeleteJob.h"
#include "core/sync/QVEditsKeepingTime.h"
#include "core/sync/QVRenameJob.h"
#include "core/sync/QVSyncItemJob.h"

#include "core/net/QVCancellation.h"
#include "core/net/QVClock.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/sync/LIFOOperationQueue.h"
#include "core/sync/QVLocalFiles.h"
#include "core/sync/QVOperationStatus.h"
#include "core/sync/QVSyncOperationQueue.h"
#include "core/sync/QVTransferFeed.h"
#include "core/util/FileUtilities.h"
#include "core/util/StringAdditions.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kTakingSnapshotWillStart = QStringLiteral("qsyncTakingSnapshotWillStart");
const QString kProcessKey = QStringLiteral("process");
const QString kPathKey = QStringLiteral("path");
const QString kWorkingPathKey = QStringLiteral("working_path");
const QString kScannedKey = QStringLiteral("scanned");
const QString kScannedSizeKey = QStringLiteral("scanned_size");
const QString kDeletedKey = QStringLiteral("deleted");
const QString kAddedOrModifiedKey = QStringLiteral("added_or_mod");
const QString kRenamedKey = QStringLiteral("renamed");
const QString kDiffSizeKey = QStringLiteral("diffSize");
const QString kUploadedKey = QStringLiteral("uploaded");
const QString kDownloadedKey = QStringLiteral("downloaded");

// Transfers are started in batches so tens of thousands of children do not
// flood the work queues at once: after each batch the loop pauses, at most
// this long, while a batch or more of its operations is still in flight.
constexpr int kTransfersPerBatch = 100;
constexpr double kBatchPause = 1.0; // seconds

// A root with a relative path ("/a") appended.
QString joinPath(const QString& root, const QString& relative)
{
    if (root.isEmpty() || root == QLatin1String("/"))
        return relative;
    return root.endsWith(QLatin1Char('/')) ? root + relative.mid(1) : root + relative;
}

QString parentOfRelative(const QString& relative)
{
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : relative.left(slash);
}

} // namespace

// The child operations of one kind, in diff order, found by relative path.
struct QVFolderPass::ChildGroup {
    QList<QPair<QString, QVSyncOperation::Ptr>> entries;
    QHash<QString, QVSyncOperation::Ptr> byPath;

    void add(const QString& relative, const QVSyncOperation::Ptr& operation)
    {
        entries.append({relative, operation});
        byPath.insert(relative, operation);
    }

    // A child below another child of the group belongs to it; the others to the top.
    void link(const QVSyncOperation::Ptr& top) const
    {
        for (const auto& [relative, operation] : entries) {
            const QVSyncOperation::Ptr folder = byPath.value(parentOfRelative(relative));
            operation->setParentOperation(folder && folder != operation ? folder : top);
        }
    }
};

namespace {

// The pause ends early once the queues have taken up the batch (or on a
// cancel), so it paces the start of a pass without capping its rate.
void pauseWhileBacklogged(QVTransferFeed& feed, QVClock& pacing)
{
    const std::shared_ptr<const QVCancellation> drained = feed.drained(kTransfersPerBatch);
    if (!drained->isCancelled())
        pacing.sleep(kBatchPause, *drained);
}

void postTakingSnapshotWillStart(const QString& localPath, const QString& mode)
{
    platform::DistributedNotificationCenter::defaultCenter().postNotification(kTakingSnapshotWillStart, localPath,
                                                                             {{kProcessKey, mode}});
}

} // namespace

std::optional<bool> QVFolderPass::scheduleSubOperations()
{
    {
        const std::lock_guard lock(m_op.m_fieldsMutex);
        m_op.m_parent.reset();
    }
    const bool upload = m_op.direction() == kDirectionUpload;
    const QString localPath = upload ? m_op.path() : m_op.additionalPath();
    const QString remotePath = upload ? m_op.additionalPath() : m_op.path();
    // Asked for before the engine is held: the server's answer takes a while,
    // and an engine that ends does not wait for it.
    const std::unique_ptr<DirSnapshot> fresh = m_op.isCancelled() ? nullptr : freshRemotePart(remotePath);
    // Held from the scan to the last child made: an engine that ends
    // meanwhile waits for this step, and its children stop at their first.
    const auto owner = m_op.delegate();
    if (m_op.isCancelled() || !owner) {
        failScheduling(platform::Error());
        return std::nullopt;
    }
    postTakingSnapshotWillStart(localPath, owner->operationForBackupOrSync());

    std::vector<QVDeletesMadeHere::Delete> deletesMadeHere;
    std::optional<DirSnapshotChanges> diff = diffLocalWithRemote(*owner, {localPath, remotePath}, fresh.get(), &deletesMadeHere);
    if (!diff || m_op.isCancelled()) {
        failScheduling(m_op.lastError());
        return std::nullopt;
    }
    scheduleDeletes(*owner, deletesMadeHere);
    if (sendsEditsKeepingTime()) {
        _QVSyncOperationDelegate& engine = *owner;
        QVEditsKeepingTime edits(localPath, engine, [&engine](const QString& path) { return engine.isLocalPathExcluded(path, nullptr); });
        diff->modified.append(edits.find(*diff));
    }
    const bool changed = !diff->isEmpty();
    makeChildOperations(*owner, std::move(*diff), {localPath, remotePath});
    return changed;
}

void QVFolderPass::failScheduling(const platform::Error& error)
{
    m_op.setTakingSnapshot(false);
    m_op.fail(error);
    m_op.finishedExecuting();
}

std::optional<DirSnapshotChanges> QVFolderPass::diffLocalWithRemote(
    _QVSyncOperationDelegate& owner, const Roots& roots, const DirSnapshot* fresh,
    std::vector<QVDeletesMadeHere::Delete>* deletesMadeHere)
{
    const QString& localPath = roots.local;
    const QString& remotePath = roots.remote;
    QVOperationStatus status(owner, m_op.isBackupMode());
    const bool oneLevel = m_op.options().value(QVOperationOptionsOneLevelDiff).toBool();
    std::optional<DirSnapshotChanges> diff;
    owner.performBlockWithLocalSnapshot(localPath, [&](DirSnapshot* local) {
        owner.performBlockWithRemoteSnapshot([&](DirSnapshot* remote) {
            if (!local || !remote)
                return;
            if (fresh)
                replacePart(*remote, *fresh, remotePath, m_madeHereMark);
            QV_LOG("Extracting remote snapshot part %s", qPrintable(m_op.path()));
            std::unique_ptr<DirSnapshot> part = remote->subDirsnapshotAtPath(remotePath, oneLevel);
            if (!part && isGoneHere(localPath)) {
                // Renamed or removed on both sides since the pass was asked
                // for (a folder the other computer renamed twice): making it
                // on the server would bring the old name back.
                QV_LOG("%s is gone here and from the server; nothing to compare", qPrintable(localPath));
                m_goneOnBothSides = true;
                diff.emplace();
                return;
            }
            if (!part && !(part = createRemoteFolderForDiff(*remote, remotePath)))
                return;
            if (m_op.direction() == kDirectionUpload && !owner.startBackupLoop()) {
                QV_LOG("*************** Adding EventStream with Backup Path: %s", qPrintable(m_op.path()));
                owner.addFSEventStreamOnPath(m_op.path());
            }
            part->setPath(remotePath);
            local->setPath(localPath);
            QV_LOG("Prepare %s for snapshot diff", qPrintable(m_op.path()));
            diff = compareForDiff(owner, *local, *part, localPath, status);
            if (sendsDeletesMadeHere())
                *deletesMadeHere = QVDeletesMadeHere(*part, localPath, remotePath, owner).take(&diff->added);
            writeScanningInfo(*local, localPath, status);
        });
    });
    return diff;
}

bool QVFolderPass::isGoneHere(const QString& localPath) const
{
    return m_op.direction() == kDirectionUpload && !m_op.isBackupMode() && !QVLocalFiles::itemExists(localPath);
}

bool QVFolderPass::sendsDeletesMadeHere() const
{
    return m_op.direction() == kDirectionDownload && !m_op.isBackupMode() &&
           m_op.options().value(kQVOperationOptionSendDeletesMadeHere).toBool();
}

bool QVFolderPass::sendsEditsKeepingTime() const
{
    return m_op.direction() == kDirectionUpload && !m_op.isBackupMode() &&
           m_op.options().value(kQVOperationOptionSendEditsKeepingTime).toBool();
}

void QVFolderPass::scheduleDeletes(_QVSyncOperationDelegate& owner, const std::vector<QVDeletesMadeHere::Delete>& deletes)
{
    for (const QVDeletesMadeHere::Delete& made : deletes) {
        QV_LOG("%s was deleted here since its last transfer; the delete goes to the server", qPrintable(made.remotePath));
        auto operation = QVSyncOperation::create(kTypeDelete, kDirectionUpload);
        operation->setPath(made.remotePath);
        if (!made.knownItems.isEmpty()) {
            QVariantMap options{{kQVOperationOptionKnownItems, made.knownItems}};
            if (made.itemAlone)
                options.insert(kQVOperationOptionItemAlone, true);
            operation->setOptions(options);
        }
        owner.scheduleSync(operation);
    }
}

std::unique_ptr<DirSnapshot> QVFolderPass::freshRemotePart(const QString& remotePath)
{
    if (!m_op.options().value(kQVOperationOptionFreshRemotePart).toBool() || !m_op.server())
        return nullptr;
    if (const auto owner = m_op.delegate()) {
        owner->performBlockWithRemoteSnapshot([this](DirSnapshot* remote) {
            if (remote)
                m_madeHereMark = remote->madeHereMark();
        });
    }
    std::unique_ptr<DirSnapshot> fresh = m_op.server()->snapshotForPath(remotePath, {});
    if (!fresh)
        QV_LOG("The server's tree of %s could not be had; the cached one is compared", qPrintable(remotePath));
    return fresh;
}

// The server keeps one answer per account: another computer's request may
// have taken this one's, and a request that finds none left is answered with
// the whole space's tree. A tree sharing no name with the cached one is taken
// for another folder's; one holding, at its top, the first folder of the
// path asked for (which the cached folder does not hold) for the whole
// space's. Either is left out: the cached tree is compared, as when the
// server gives no answer.
bool QVFolderPass::isAnotherTree(const DSNode& cached, const DSNode& answered, const QString& remotePath)
{
    const bool sharesAName = std::any_of(answered.children().begin(), answered.children().end(),
                                         [&](const DSNode* child) { return cached.findChild(child->name()) != nullptr; });
    if (!cached.children().empty() && !answered.children().empty() && !sharesAName)
        return true;
    const std::string top = remotePath.section(QLatin1Char('/'), 1, 1).toStdString();
    const DSNode* topFolder = top.empty() ? nullptr : answered.findChild(top);
    return topFolder && topFolder->isDirectory() && !cached.findChild(top);
}

void QVFolderPass::replacePart(DirSnapshot& remote, const DirSnapshot& fresh, const QString& remotePath,
                               quint64 madeHereMark)
{
    const QVariantMap attributes = remote.attributesOfItemAtPath(remotePath);
    const DSNode* cached = remote.nodeAtFullpath(remotePath);
    const DSNode* answered = fresh.nodeAtFullpath(QStringLiteral("/"));
    if (attributes.isEmpty() || !cached || !answered)
        return;
    if (isAnotherTree(*cached, *answered, remotePath)) {
        QV_LOG("The server's tree for %s looks like another folder's; the cached one is compared", qPrintable(remotePath));
        return;
    }
    if (!remote.remembersMadeHereSince(madeHereMark)) {
        QV_LOG("Too much was changed here while the server's tree of %s was read; the cached one is compared",
               qPrintable(remotePath));
        return;
    }
    remote.computeHash();
    remote.removeItemAtPath(remotePath);
    remote.addItemAtPath(remotePath, attributes);
    remote.addPartial(fresh, remotePath);
    remote.replayMadeHereSince(madeHereMark, remotePath);
    remote.computeHash();
}

std::unique_ptr<DirSnapshot> QVFolderPass::createRemoteFolderForDiff(DirSnapshot& remote, const QString& remotePath)
{
    QV_LOG("Remote snapshot part is null! Creating remote directory");
    const QVariantMap attributes = folderAttributes();
    platform::Error error;
    if (!m_op.server() || !m_op.server()->createDirectoryAtPath(remotePath, true, attributes, &error)) {
        QV_LOG("Error creating remote directory 1 %s\nError %s", qPrintable(remotePath), qPrintable(error.description()));
        m_op.setLastError(error.isNull() ? platform::Error(kQVSyncOperationErrorDomain, kQVSyncOperationErrorRemoteFolder,
                                                      QStringLiteral("cannot create %1").arg(remotePath))
                                    : error);
        return nullptr;
    }
    // Inside the remote snapshot's block already: edit it directly.
    remote.addItemAtPath(remotePath, attributes);
    return std::make_unique<DirSnapshot>();
}

DirSnapshotChanges QVFolderPass::compareForDiff(_QVSyncOperationDelegate& owner, DirSnapshot& local, DirSnapshot& part,
                                                const QString& localPath, QVOperationStatus& status)
{
    QStringList exclusions;
    for (const QString& excluded : owner.remoteExclusionsPaths()) {
        if (isChildOfPath(excluded, localPath))
            exclusions << excluded;
    }
    {
        const std::lock_guard lock(m_exclusionsMutex);
        m_exclusions.clear();
    }
    exclusions << addExclusionsPaths(localPath);
    const bool ignoreDeleted = !status.isBackup() && !m_op.options().value(QVOperationOptionsDeleteInTranfer).toBool();
    if (!(status.isBackup() && owner.skipScan())) {
        status.update(
            QVOperationStatus::Kind::Diff, [&](QVariantMap& info) { info = {{kPathKey, localPath}}; }, true);
    }
    if (m_op.direction() == kDirectionDownload)
        return part.changesUsingHashes(&local, ignoreDeleted, exclusions);
    return local.changesUsingHashes(&part, ignoreDeleted, exclusions);
}

void QVFolderPass::writeScanningInfo(const DirSnapshot& local, const QString& localPath, QVOperationStatus& status)
{
    QVariantMap scanned{{kScannedKey, local.scanTotalFileNumber()}};
    if (status.isBackup())
        scanned.insert(kScannedSizeKey, sizeOfItemAtPath(localPath));
    status.update(
        QVOperationStatus::Kind::Scanning,
        [&](QVariantMap& info) {
            info.insert(local.path(), scanned);
            info.insert(kWorkingPathKey, QString());
        },
        false);
}

void QVFolderPass::makeChildOperations(_QVSyncOperationDelegate& owner, DirSnapshotChanges diff, const Roots& roots)
{
    const QString& localPath = roots.local;
    const QString& remotePath = roots.remote;
    QVOperationStatus status(owner, m_op.isBackupMode());
    DirSnapshotChangeList& deleted = diff.deleted;
    DirSnapshotChangeList& addedOrModified = diff.added;
    const QVariantList renamed = checkForRenamed(owner, &addedOrModified, &deleted);
    leaveToQueuedRenames(owner, &diff, remotePath);
    addedOrModified.append(diff.modified);
    diff.modified.clear();

    QV_LOG("Before Total number of files to backup %s : %lu", qPrintable(m_op.path()),
           static_cast<unsigned long>(addedOrModified.size()));
    status.update(
        QVOperationStatus::Kind::Enqueueing,
        [&](QVariantMap& info) {
            info.insert(localPath, QVariantMap{{kDeletedKey, qsizetype(deleted.size())},
                                               {kAddedOrModifiedKey, qsizetype(addedOrModified.size())},
                                               {kRenamedKey, renamed.size()}});
        },
        true);
    QV_LOG("Total number of files to backup %s : %lu", qPrintable(m_op.path()),
           static_cast<unsigned long>(addedOrModified.size()));

    const Ptr top = m_op.self();
    QV_LOG("Creating operation for deleted");
    const ChildGroup deletes = makeDeleteOperations(deleted);
    QV_LOG("Creating operation for renamed");
    const ChildGroup renames = makeRenameOperations(renamed, remotePath);
    QV_LOG("Setting modified or added parent of %s", qPrintable(m_op.path()));
    deletes.link(top);
    renames.link(top);
    QV_LOG("Creating operation for added and modified");
    quint64 totalSize = 0;
    const std::shared_ptr<QVTransferFeed> transfers = makeTransferFeed(std::move(addedOrModified), &totalSize);
    // The operation knows its transfers before any child runs: the deletes
    // and renames below may all end before the first transfer is made, and
    // the pass must not take that for its end.
    m_op.setTransferFeed(transfers);
    writeTransferInfo(status, totalSize);

    QV_LOG("Performing all delete");
    runDirectChildren(deletes, [](QVSyncOperation& child) { of<QVDeleteJob>(child).performDelete(); });
    runDirectChildren(renames, [](QVSyncOperation& child) { of<QVRenameJob>(child).performRename(); });

    const qint32 way = m_op.direction();
    owner.submittedOperations(quint64(deletes.entries.size()), way, kTypeDelete);
    owner.submittedOperations(quint64(transfers->size()), way, kTypeSync);
    owner.submittedOperations(quint64(renames.entries.size()), way, kTypeRename);
    const QString folder = m_op.path();
    QV_LOG("Number of Deleted Files %lu for path %s", static_cast<unsigned long>(deletes.entries.size()),
           qPrintable(folder));
    QV_LOG("Number of Operations %lu for path %s", static_cast<unsigned long>(transfers->size()), qPrintable(folder));
    QV_LOG("Number of Renamed Files %lu for path %s", static_cast<unsigned long>(renames.entries.size()),
           qPrintable(folder));
    QV_LOG("Queueing all upload or download for path %s", qPrintable(m_op.path()));
    startTransfersInBackground(transfers, status.isBackup() && way == kDirectionUpload);
}

QVFolderPass::ChildGroup QVFolderPass::makeDeleteOperations(const DirSnapshotChangeList& deleted)
{
    const bool backup = m_op.isBackupMode();
    QVariantMap deleteOptions = m_op.options();
    // In backup mode a deletion found by a scan is marked as deleted, like one
    // found by an event, so it can be undeleted; the trash is for sync mode.
    if (backup)
        deleteOptions.insert(kQVOperationOptionDeleteType, kQVDeleteTypeMarkAsDeleted);
    else
        deleteOptions.insert(kQVOperationOptionTrash, true);
    ChildGroup group;
    for (std::size_t index = 0; index < deleted.size(); ++index) {
        const QString relative = standardizedPath(deleted.pathAt(index));
        Ptr child = m_op.copy();
        child->setType(kTypeDelete);
        child->setOptions(deleteOptions);
        child->setPath(joinPath(m_op.additionalPath(), relative));
        group.add(relative, child);
    }
    return group;
}

QVFolderPass::ChildGroup QVFolderPass::makeRenameOperations(const QVariantList& renamed, const QString& remotePath)
{
    ChildGroup group;
    for (const QVariant& entry : renamed) {
        const QVariantMap rename = entry.toMap();
        const QString from = rename.value(DirSnapshotNodePathKey).toString();
        Ptr child = m_op.copy();
        child->setType(kTypeRename);
        // Renames act on the server, so both paths are remote ones.
        child->setPath(joinPath(remotePath, from));
        child->setAdditionalPath(joinPath(remotePath, rename.value(DirSnapshotNodeAdditionalPathKey).toString()));
        group.add(from, child);
    }
    return group;
}

std::shared_ptr<QVTransferFeed> QVFolderPass::makeTransferFeed(DirSnapshotChangeList entries,
                                                                  quint64* totalSize) const
{
    // A backup keeps the links it finds, as links; a sync pass leaves links below a folder alone.
    const bool keepLinks = m_op.isBackupMode();
    if (!keepLinks)
        entries.removeIf([](const DirSnapshotChangeList::Item& entry) { return entry.type == DSNodeTypeSymlink; });
    *totalSize += entries.totalSize();
    return std::make_shared<QVTransferFeed>(std::move(entries), QVSyncOperation::kTransfersInFlight);
}

void QVFolderPass::writeTransferInfo(QVOperationStatus& status, quint64 totalSize)
{
    const bool upload = m_op.direction() == kDirectionUpload;
    const QVOperationStatus::Kind kind = upload ? QVOperationStatus::Kind::Uploading : QVOperationStatus::Kind::Downloading;
    status.update(
        kind,
        [&](QVariantMap& info) {
            const quint64 previous = info.value(kDiffSizeKey).toULongLong();
            info = {{kDiffSizeKey, previous + totalSize}};
            if (!status.isBackup() || upload)
                info.insert(kUploadedKey, 0);
            if (!status.isBackup() || !upload)
                info.insert(kDownloadedKey, 0);
        },
        true);
}

void QVFolderPass::runDirectChildren(const ChildGroup& group, void (*procedure)(QVSyncOperation& child))
{
    const Ptr top = m_op.self();
    for (const auto& [relative, child] : group.entries) {
        if (child->parentOperation() != top)
            continue;
        // Its descendants go with it.
        child->setChildOperations({});
        procedure(*child);
    }
}

void QVFolderPass::startTransfersInBackground(const std::shared_ptr<QVTransferFeed>& feed, bool backupUpload)
{
    // `top` keeps the operation, and so this pass, alive while the loop runs.
    platform::DispatchQueue::global().async(
        [top = m_op.self(), this, feed, backupUpload] { feedTransfers(feed, backupUpload); });
}

void QVFolderPass::feedTransfers(const std::shared_ptr<QVTransferFeed>& feed, bool backupUpload)
{
    const std::shared_ptr<QVClock> pacing = m_op.clock();
    int started = 0;
    // While transfers are held back, none is made: they wait as bare paths.
    // The engine is asked afresh for each: one that ended gets no more.
    while (feed->waitForRoom() && mayMakeTransfer(*feed)) {
        const Ptr child = takeTransfer(feed);
        if (!child)
            break;
        if (backupUpload)
            of<QVSyncItemJob>(*child).performBackupUpload();
        else
            of<QVSyncItemJob>(*child).performSync();
        if (++started % kTransfersPerBatch == 0)
            pauseWhileBacklogged(*feed, *pacing);
    }
    // Nothing is left to make. The pass ends with its last transfer, or here
    // when none is running any more (all ended, or a cancel dropped the rest).
    m_op.finishedExecuting();
}

bool QVFolderPass::mayMakeTransfer(QVTransferFeed& feed)
{
    if (const auto owner = m_op.delegate())
        return owner->waitWhileTransfersHeld(&m_op);
    // The engine let its operations go: what is not made yet never will be.
    if (feed.cancel())
        m_op.fail();
    return false;
}

QVFolderPass::Ptr QVFolderPass::takeTransfer(const std::shared_ptr<QVTransferFeed>& feed)
{
    // Taking the path and linking its operation happen under the monitor, so
    // an ending child never sees this operation with nothing left to wait for.
    const platform::RecursiveLock::Guard guard(m_op.m_lock);
    const std::optional<QString> relative = feed->take();
    if (!relative)
        return nullptr;
    Ptr child = m_op.copy();
    child->m_fedBy = feed;
    child->setSuccessful(true);
    child->setPath(joinPath(m_op.path(), *relative));
    child->setAdditionalPath(joinPath(m_op.additionalPath(), *relative));
    const QVariantMap ownOptions = m_op.options();
    if (ownOptions.contains(kQVOperationOptionOriginalPath)) {
        QVariantMap childOptions = ownOptions;
        childOptions.insert(kQVOperationOptionOriginalPath,
                            joinPath(ownOptions.value(kQVOperationOptionOriginalPath).toString(), *relative));
        child->setOptions(childOptions);
    }
    child->setParentOperation(m_op.self());
    return child;
}


// ---- Renames and exclusions ----------------------------------------------------------------

QVariantList QVFolderPass::checkForRenamed(_QVSyncOperationDelegate& owner, DirSnapshotChangeList* added,
                                           DirSnapshotChangeList* deleted)
{
    QVariantList renames;
    const QString localPath = m_op.direction() == kDirectionDownload ? m_op.additionalPath() : m_op.path();
    for (const auto& [oldPath, newPath] : owner.takeRenamedPaths()) {
        const QString from = pathRelativeToPath(oldPath, localPath);
        const QString to = pathRelativeToPath(newPath, localPath);
        if (from.isNull() || to.isNull())
            continue;
        using Item = DirSnapshotChangeList::Item;
        const std::size_t addedIndex = added->indexOf(to);
        if (addedIndex == added->size() || deleted->indexOf(from) == deleted->size())
            continue;
        const Item addedEntry = added->at(addedIndex);
        renames.append(QVariantMap{{NSFileSize, addedEntry.size},
                                   {NSFileType, addedEntry.fileType()},
                                   {DirSnapshotNodeAdditionalPathKey, to},
                                   {DirSnapshotNodePathKey, from}});
        // The rename covers everything below the old and the new name.
        added->removeIf([&](const Item& entry) { return isChildOfPath(entry.path, to); });
        deleted->removeIf([&](const Item& entry) { return isChildOfPath(entry.path, from); });
    }
    return renames;
}

void QVFolderPass::leaveToQueuedRenames(_QVSyncOperationDelegate& owner, DirSnapshotChanges* diff,
                                        const QString& remotePath)
{
    QVSyncOperationQueue* queue = owner.operationQueue();
    if (!queue || (diff->added.empty() && diff->deleted.empty()) || m_op.isBackupMode()
        || m_op.direction() != kDirectionUpload)
        return;
    using Item = DirSnapshotChangeList::Item;
    for (const auto& pending : queue->syncOperations()) {
        if (pending->type() != kTypeRename || pending->direction() != kDirectionUpload || pending->isFinished()
            || pending->isCancelled() || pending->additionalPath().isEmpty())
            continue;
        const QString source = pathRelativeToPath(pending->path(), remotePath);
        if (!source.isNull() && source != QLatin1String("/"))
            diff->deleted.removeIf([&](const Item& entry) { return isChildOfPath(entry.path, source); });
        const QString destination = pathRelativeToPath(pending->additionalPath(), remotePath);
        if (destination.isNull() || destination == QLatin1String("/"))
            continue;
        if (diff->added.indexOf(destination) != diff->added.size())
            QV_LOG("%s is the new name of a rename still on its way; the rename takes it to the server",
                   qPrintable(pending->additionalPath()));
        diff->added.removeIf([&](const Item& entry) { return isChildOfPath(entry.path, destination); });
    }
}

QStringList QVFolderPass::addExclusionsPaths(const QString& folder)
{
    collectUnreadable(folder);
    const std::lock_guard lock(m_exclusionsMutex);
    // Left out, not forgotten: the owner tells the user.
    if (!m_exclusions.isEmpty())
        m_op.mergeUserInfo({{kQVOperationUnreadableItems, m_exclusions}});
    return m_exclusions;
}

void QVFolderPass::collectUnreadable(const QString& folder)
{
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                     QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString item = folder + QLatin1Char('/') + name;
        const QByteArray encoded = QFile::encodeName(item);
        struct stat status {};
        if (::lstat(encoded.constData(), &status) != 0)
            continue;
        const bool link = S_ISLNK(status.st_mode);
        if (!link && ::access(encoded.constData(), R_OK) != 0) {
            const struct group* owningGroup = ::getgrgid(status.st_gid);
            QV_LOG("UnAccessible File Permission %o, Group Name %s", status.st_mode & 07777,
                   owningGroup ? owningGroup->gr_name : "");
            QV_LOG("Adding to exclusions %s, File Type %s", qPrintable(item), S_ISDIR(status.st_mode) ? "NSFileTypeDirectory" : "NSFileTypeRegular");
            const std::lock_guard lock(m_exclusionsMutex);
            m_exclusions.append(item);
        }
        limitUploadsForSpecPath(item);
        if (S_ISDIR(status.st_mode) && !link)
            collectUnreadable(item);
    }
}

void QVFolderPass::limitUploadsForSpecPath(const QString& item)
{
    const QString lowered = item.toLower();
    for (const QString& special : m_op.specPaths()) {
        if (!lowered.contains(special))
            continue;
        QV_LOG("Reset MaxConcurrent Upload Path %s, max_parallel %ld", qPrintable(m_op.path()),
               static_cast<long>(m_op.override_concurrent()));
        const auto owner = m_op.delegate();
        if (owner && owner->queueForUpload())
            owner->queueForUpload()->setMaxConcurrentOperations(m_op.override_concurrent());
    }
}
