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
#include "services/sync/SyncFolderTable.h"

#include "core/snapshot/DirSnapshot.h"
#include "core/util/FileUtilities.h"
#include "platform/log/Log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>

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
    bool held = false;
    if (const auto current = engine()) {
        current->readRemoteSnapshot([&](const DirSnapshot* snapshot) {
            held = snapshot != nullptr;
            if (held)
                writeChangedRows(*snapshot, paths);
        });
    }
    if (held)
        remoteSnapshotArrived();
    applyRemoteChanges(updates);
    post(kRemoteSnapshotUpdatedNotification,
         {{QStringLiteral("updates"), RemoteChangeApplier::plistCopyOfUpdates(updates)}});
}

void qsync_xpc::writeChangedRows(const DirSnapshot& snapshot, const QStringList& paths)
{
    m_snapshotQueue.sync([&] {
        if (!m_cacheIsCurrent) {
            m_cacheIsCurrent = m_cache->replaceAll(snapshot, m_pendingCursor);
            return;
        }
        if (paths.isEmpty())
            return;
        if (!m_cache->applyChanges(snapshot, paths, m_pendingCursor)) {
            // Written whole at the next change list rather than left behind.
            QV_LOG("The cached snapshot could not follow a change list");
            m_cacheIsCurrent = false;
        }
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
    dependencies.placeHere = [this](const QString& remotePath) { return m_raceRecovery.placeHere(remotePath); };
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
    dependencies.removedHere = [&current](const QString& localPath) {
        if (current)
            current->deleteMTimeOfFile(localPath);
    };
    dependencies.takeUploadSent = [this](const QString& remotePath) { return m_uploadEchoes.take(remotePath); };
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
