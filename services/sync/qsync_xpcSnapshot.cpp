// The cached remote snapshot: what the engine loads at start, the full write
// after a fetch from the server, the rows and cursor of every change list, and
// the change list brought down to the local folders.
//
// The service keeps no snapshot of its own: the rows are written from the
// engine's, read where it is held. The cache is used on the service's
// snapshot queue. Its blocks never call into the engine: the engine calls
// cacheSnapshot() from its own snapshot queue and waits, so the engine's
// snapshot is always taken first and the service's queue inside it.
#include "services/sync/qsync_xpc.h"

#include "services/sync/QSyncConfig.h"
#include "services/sync/RemoteChangeApplier.h"
#include "services/sync/RemoteSnapshotCache.h"
#include "services/sync/RenamesWaitingHere.h"
#include "services/sync/SyncFolderTable.h"

#include "core/snapshot/DSNode.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/sync/QVSyncOperation.h"
#include "core/util/FileUtilities.h"
#include "platform/log/Log.h"
#include "platform/paths/PathContainment.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <optional>

namespace {

const QString kSyncSnapshotType = QStringLiteral("sync");
const QString kSnapshotRoot = QStringLiteral("/");
const QString kChangePathKey = QStringLiteral("path");
const QString kChangeAdditionalPathKey = QStringLiteral("additional_path");

// The paths a change list touched, each once.
QStringList changedPaths(const QVariantList& updates)
{
    QStringList paths;
    QSet<QString> seen;
    for (const QVariant& update : updates) {
        const QVariantMap change = update.toMap();
        for (const QString& key : {kChangePathKey, kChangeAdditionalPathKey}) {
            const QString path = SyncFolderTable::cleanRemotePath(change.value(key).toString());
            if (path.startsWith(u'/') && !seen.contains(path)) {
                seen.insert(path);
                paths << path;
            }
        }
    }
    return paths;
}

// A file here of the size and second the server's tree gives: only its
// contents can tell whether it is the server's.
bool holdsAlike(const QString& localPath, const DSNode* node)
{
    const QFileInfo file(localPath);
    return node && node->type == DSNodeTypeFile && file.isFile() && !file.isSymLink() && file.size() == node->size
           && file.lastModified().toSecsSinceEpoch() == node->mtime;
}

} // namespace

QString qsync_xpc::getCachedSnapshotPath() { return m_cachedSnapshotFilepath; }

// Loads rows and cursor together, so the engine gets a pair that belongs together.
std::unique_ptr<DirSnapshot> qsync_xpc::getCachedSnapshot()
{
    std::unique_ptr<DirSnapshot> loaded;
    m_snapshotQueue.sync([&] {
        m_cacheIsCurrent = false;
        m_pendingCursor = 0;
        // A write that never finished is no cache: the server's tree is fetched instead.
        if (!m_cache->isRemoteSnapshotMigrated())
            return;
        const qint32 cursor = m_cache->cursor();
        for (int attempt = 1; attempt <= kCachedSnapshotLoadAttempts && cursor != 0; ++attempt) {
            DirSnapshot snapshot =
                DirSnapshot::initWithContentsOfFileForDirectory(m_cachedSnapshotFilepath, kSnapshotRoot, kSyncSnapshotType);
            if (snapshot.loaded()) {
                snapshot.setTrashMovesMadeHere(m_cache->trashMovesMadeHere());
                loaded = std::make_unique<DirSnapshot>(std::move(snapshot));
                break;
            }
            QV_LOG("The cached snapshot did not load (attempt %d)", attempt);
            if (attempt < kCachedSnapshotLoadAttempts)
                QThread::msleep(kCachedSnapshotRetryPause.count());
        }
        if (!loaded)
            return;
        m_cacheIsCurrent = true;
        m_pendingCursor = cursor;
    });
    return loaded;
}

qint32 qsync_xpc::getCachedSnapshotCursor()
{
    qint32 cursor = 0;
    m_snapshotQueue.sync([&] { cursor = m_cacheIsCurrent ? m_pendingCursor : 0; });
    return cursor;
}

// A fetched tree replaces the cache whole; after a change list only the
// cursor is noted here, and remoteSnapshotChanged() writes it with the rows.
void qsync_xpc::cacheSnapshot(const DirSnapshot& snapshot, qint32 cursor)
{
    m_snapshotQueue.sync([&] {
        m_pendingCursor = cursor;
        if (m_cacheIsCurrent)
            return;
        QV_LOG("**** Importing remote snapshot to db....");
        m_cacheIsCurrent = m_cache->replaceAll(snapshot, cursor);
        if (m_cacheIsCurrent)
            QV_LOG("**** Remote snapshot cached!");
    });
    m_saveQueue.async([&config = m_config, cursor] {
        config.changeAndSave([cursor](QSyncConfig::Settings& settings) { settings.cachedSnapshotCursor = cursor; });
    });
}

// The engine waits here on its polling thread: the cached rows follow the
// engine's snapshot first, then the local folders follow the list, then the
// other processes hear of it.
void qsync_xpc::remoteSnapshotChanged(const QVariantList& updates)
{
    const QStringList paths = changedPaths(updates);
    const SyncFolderTable table = folderTable();
    bool held = false;
    if (const auto current = engine()) {
        current->readRemoteSnapshot([&](const DirSnapshot* snapshot) {
            held = snapshot != nullptr;
            if (held)
                writeChangedRows(*snapshot, paths, fetchesDue(updates, *snapshot, table));
        });
    }
    if (held)
        remoteSnapshotArrived();
    applyRemoteChanges(updates);
    post(kRemoteSnapshotUpdatedNotification,
         {{QStringLiteral("updates"), RemoteChangeApplier::plistCopyOfUpdates(updates)}});
}

// The files the list changed that are here of the size and second the
// server's tree now gives them. Their fetch compares contents; a process
// that ends first leaves nothing else to tell them from files as fetched, so
// they are kept with the list's rows until their fetch ends. This computer's
// own uploads are left out: the server has them as they are here.
QStringList qsync_xpc::fetchesDue(const QVariantList& updates, const DirSnapshot& snapshot, const SyncFolderTable& table)
{
    QStringList due;
    QSet<QString> seen;
    for (const QVariant& update : updates) {
        const QVariantMap change = update.toMap();
        const QString path = SyncFolderTable::cleanRemotePath(change.value(kChangePathKey).toString());
        if (!RemoteChangeApplier::asksForDownload(change) || seen.contains(path) || m_uploadEchoes.holds(path))
            continue;
        seen.insert(path);
        const std::optional<QString> localPath = table.localPathOfRemoteSyncPath(path);
        if (localPath && holdsAlike(*localPath, snapshot.nodeAtFullpath(path)))
            due << path;
    }
    if (!due.isEmpty())
        m_fetchesDueKept = true;
    return due;
}

// The fetches a process that ended left due below the folder: those still
// here as the server's tree gives them come down (their contents are
// compared first); the others are no longer due.
void qsync_xpc::scheduleFetchesDue(const QString& remoteFolder, QSyncEngine& current)
{
    QStringList due;
    m_snapshotQueue.sync([&] { due = m_cache->fetchesDue(); });
    due.removeIf([&](const QString& path) { return !platform::paths::isAtOrBelow(path, remoteFolder); });
    if (due.isEmpty())
        return;
    m_fetchesDueKept = true;
    const SyncFolderTable table = folderTable();
    std::vector<std::pair<QString, QString>> fetches; // remote and local path
    current.readRemoteSnapshot([&](const DirSnapshot* snapshot) {
        for (const QString& path : due) {
            const std::optional<QString> localPath = table.localPathOfRemoteSyncPath(path);
            if (snapshot && localPath && holdsAlike(*localPath, snapshot->nodeAtFullpath(path)))
                fetches.emplace_back(path, *localPath);
            else
                fetchEnded(path);
        }
    });
    for (const auto& [path, localPath] : fetches) {
        bool base = false;
        if (current.isRemotePathExcluded(path, &base)) {
            fetchEnded(path);
            continue;
        }
        QV_LOG("%s changed on the server and was not fetched before the service ended: it is fetched now",
               qPrintable(path));
        current.scheduleSync(QVSyncOperation::createSync(QVSyncOperation::kDirectionDownload, path, localPath,
                                                         {{kQVOperationOptionReplaceOnly, true}}));
    }
}

void qsync_xpc::fetchEnded(const QString& remotePath)
{
    if (m_fetchesDueKept)
        m_snapshotQueue.async([this, remotePath] {
            m_unwrittenFetchesDue.removeAll(remotePath);
            m_cache->fetchEnded(remotePath);
            scheduleHeldRowsWrite();
        });
}

void qsync_xpc::writeChangedRows(const DirSnapshot& snapshot, const QStringList& paths, const QStringList& fetchesDue)
{
    m_snapshotQueue.sync([&] {
        m_unwrittenFetchesDue << fetchesDue;
        m_unwrittenFetchesDue.removeDuplicates();
        if (m_cacheIsCurrent
            && (paths.isEmpty() || m_cache->applyChanges(snapshot, paths, m_pendingCursor, m_unwrittenFetchesDue))) {
            m_unwrittenFetchesDue.clear();
            return;
        }
        // The fetches due go on their own first: a process that ends during
        // the whole write, or before the next list, still finds them.
        if (m_cache->addFetchesDue(m_unwrittenFetchesDue))
            m_unwrittenFetchesDue.clear();
        else
            QV_LOG("The fetches a change list made due could not be kept yet");
        if (m_cacheIsCurrent) {
            // Written whole at the next change list rather than left behind.
            QV_LOG("The cached snapshot could not follow a change list");
            m_cacheIsCurrent = false;
            return;
        }
        m_cacheIsCurrent = m_cache->replaceAll(snapshot, m_pendingCursor);
    });
}

void qsync_xpc::applyRemoteChanges(const QVariantList& updates)
{
    const auto current = engine();
    const SyncFolderTable table = folderTable();
    RemoteChangeApplier::Dependencies dependencies;
    dependencies.localPathOf = [&table](const QString& remotePath) { return table.localPathOfRemoteSyncPath(remotePath); };
    dependencies.localRootOf = [&table](const QString& localPath) { return table.localRootOfLocalPath(localPath); };
    dependencies.isExcluded = [&current](const QString& remotePath) {
        bool base = false;
        return current && current->isRemotePathExcluded(remotePath, &base);
    };
    dependencies.schedule = [this](const std::shared_ptr<QVSyncOperation>& operation) { schedule(operation); };
    dependencies.moveToTrash = [this](const QString& localPath) { return moveToTrash(localPath); };
    dependencies.ownWrites = current ? &current->ownWriteMarks() : nullptr;
    dependencies.renamedHereInto = [this](const QString& remotePath) { return m_raceRecovery.renamedHereInto(remotePath); };
    // A file the table does not know never went up from here (made here and
    // not sent yet, the upload lost with a stopped service): no delete from
    // the server can mean it.
    dependencies.asTransferred = [this](const QString& localPath) { return isAsLastTransferred(localPath); };
    dependencies.movedHere = [&current](const QString& from, const QString& to) {
        if (current)
            current->updatePathOfFileInMTimeTable(from, to);
    };
    dependencies.movedOnServer = [this](const QString& from, const QString& to) { m_raceRecovery.serverMoved(from, to); };
    dependencies.followedPath = [this](const QString& remotePath) { return m_raceRecovery.followed(remotePath); };
    // Read once per list, and only when an entry asks: the queue may be long.
    std::optional<RenamesWaitingHere> waiting;
    const auto renamesWaiting = [&waiting, &current]() -> const RenamesWaitingHere& {
        if (!waiting)
            waiting = current ? RenamesWaitingHere(current->pendingOperations()) : RenamesWaitingHere();
        return *waiting;
    };
    // The renames that started come before those still waiting in the queue.
    dependencies.placeHere = [this, &renamesWaiting](const QString& remotePath) {
        return renamesWaiting().placeAfter(m_raceRecovery.placeHere(remotePath));
    };
    dependencies.renameHereNotListed = [this, &renamesWaiting](const QString& remotePath) {
        return m_raceRecovery.isBelowARenameNotListedYet(remotePath) || renamesWaiting().holdsAFolderAbove(remotePath);
    };
    dependencies.editsAwaitingMove = [this](const QString& from) { return m_raceRecovery.takeEditsAwaitingMove(from); };
    dependencies.madeOnServer = [this](const QString& remotePath) { m_raceRecovery.serverMade(remotePath); };
    // The engine's tree, which the list patched first.
    dependencies.heldOnServer = [&current](const QString& remotePath) {
        bool held = false;
        if (current) {
            current->readRemoteSnapshot(
                [&](const DirSnapshot* snapshot) { held = snapshot && snapshot->nodeAtFullpath(remotePath) != nullptr; });
        }
        return held;
    };
    // Made (the engine's tree remembers it), or on its way: the list may tell
    // of it before its end is heard here.
    dependencies.movedHereItself = [this, &current](const QString& from, const QString& to) {
        bool made = m_raceRecovery.isRenamingHere(from);
        if (current && !made) {
            current->readRemoteSnapshot(
                [&](const DirSnapshot* snapshot) { made = snapshot && snapshot->isMoveMadeHere(from, to); });
        }
        return made;
    };
    dependencies.removedHere = [&current](const QString& localPath) {
        if (current)
            current->deleteMTimeOfFile(localPath);
    };
    dependencies.takeUploadSent = [this](const QString& remotePath) { return m_uploadEchoes.take(remotePath); };
    dependencies.holdsUploadSent = [this](const QString& remotePath) { return m_uploadEchoes.holds(remotePath); };
    RemoteChangeApplier(std::move(dependencies)).apply(updates);
}

bool qsync_xpc::isAsLastTransferred(const QString& localPath)
{
    const auto current = engine();
    const qint64 stored = current ? qint64(current->mtimeOfFile(localPath)) : 0;
    if (stored == 0 || stored != QFileInfo(localPath).lastModified().toSecsSinceEpoch())
        return false;
    const QString digest = current->digestOfFile(localPath);
    return digest.isEmpty() || sha1EncodeFileAtPath(localPath).compare(digest, Qt::CaseInsensitive) == 0;
}

// The server's file as the engine's tree holds it (the change list patched
// it) against the time of the local file's last transfer; a file with no
// record never went either way.
bool qsync_xpc::isChangedOnServer(const QString& localPath, const QString& remotePath)
{
    const auto current = engine();
    const qint64 stored = current ? qint64(current->mtimeOfFile(localPath)) : 0;
    if (stored == 0)
        return false;
    QVariantMap attributes;
    current->readRemoteSnapshot([&](const DirSnapshot* snapshot) {
        if (snapshot)
            attributes = snapshot->attributesOfItemAtPath(remotePath);
    });
    return attributes.value(NSFileType) == NSFileTypeRegular
        && attributes.value(NSFileModificationDate).toDateTime().toSecsSinceEpoch() != stored;
}

bool qsync_xpc::moveToTrash(const QString& localPath)
{
    if (m_dependencies.moveToTrash)
        return m_dependencies.moveToTrash(localPath);
    return QFile::moveToTrash(localPath);
}

// The start sequence's check: a cache that no write completed gets the
// engine's snapshot, written straight from it (a copy would double the memory
// of a large one).
void qsync_xpc::importRemoteSnapshotToDatabase()
{
    const auto current = engine();
    if (!current)
        return;
    current->readRemoteSnapshot([&](const DirSnapshot* snapshot) {
        m_remoteSnapshotReady = snapshot != nullptr;
        if (!snapshot)
            return;
        m_snapshotQueue.sync([&] {
            if (m_cache->isRemoteSnapshotMigrated())
                return;
            QV_LOG("**** Importing remote snapshot to db....");
            m_cacheIsCurrent = m_cache->replaceAll(*snapshot, m_pendingCursor);
            if (m_cacheIsCurrent)
                QV_LOG("**** Remote snapshot cached!");
        });
    });
}
