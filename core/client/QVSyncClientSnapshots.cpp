// Snapshots of both sides, the change poll that keeps the remote one current,
// and the connectivity flags that suspend the work queues.
#include "core/client/QVSyncClient.h"

#include "core/net/QVNetworkJSONRequestManager.h"
#include "core/net/QVQuarnAPIRequestManager.h"
#include "core/server/QSSRemoteServer.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/sync/QVOperationStatus.h"
#include "core/util/DictionaryAdditions.h"
#include "core/util/FileUtilities.h"
#include "core/util/StringAdditions.h"
#include "platform/log/Log.h"
#include "platform/memory/FreedMemory.h"
#include "platform/notify/Notification.h"

#include <QFile>

namespace {

const QString kLoadingBackup = QStringLiteral("qbackupdStatusLoadingRemoteSnapshot");
const QString kLoadingSync = QStringLiteral("syncStatusLoadingRemoteSnapshot");
const QString kRetrievingBackup = QStringLiteral("qbackupdStatusRetrivingRemoteSnapshot");
const QString kRetrievingSync = QStringLiteral("syncStatusRetrivingRemoteSnapshot");
const QString kScannedKey = QStringLiteral("scanned");
const QString kScannedSizeKey = QStringLiteral("scanned_size");
const QString kWorkingPathKey = QStringLiteral("working_path");
const QString kCursorKey = QStringLiteral("cursor");
const QString kRemoteRoot = QStringLiteral("/");
const qint32 kNoCursor = -1;
// A scan of this many items frees enough, once it goes, to hand back to the system.
constexpr quint64 kLargeScanItems = 10000;

std::chrono::milliseconds scaled(std::chrono::milliseconds delay)
{
    return std::chrono::milliseconds(qint64(double(delay.count()) * platform::DispatchQueue::delayScale()));
}

} // namespace

void QVSyncClient::runOnRemoteQueue(const std::function<void()>& block)
{
    if (m_remoteQueue->isCurrent())
        block();
    else
        m_remoteQueue->sync(block);
}

void QVSyncClient::runOnLocalQueue(const std::function<void()>& block)
{
    if (m_localQueue->isCurrent())
        block();
    else
        m_localQueue->sync(block);
}

// ---- Remote snapshot -------------------------------------------------------------------------

void QVSyncClient::performBlockWithRemoteSnapshot(const SnapshotBlock& block)
{
    // The first load happens outside the queue (checks take their lock before
    // the queue, never the other way), so a block already on the queue only
    // gets what is there.
    if (!m_hasRemoteSnapshot && !m_remoteQueue->isCurrent())
        checkForRemoteSnapshotUpdates(true);
    runOnRemoteQueue([&] { block(m_remoteSnapshot.get()); });
}

QVariantMap QVSyncClient::attributesOfItemAtPath(const QString& remotePath)
{
    QVariantMap attributes;
    runOnRemoteQueue([&] {
        if (m_remoteSnapshot)
            attributes = m_remoteSnapshot->attributesOfItemAtPath(remotePath);
    });
    return attributes;
}

std::unique_ptr<DirSnapshot> QVSyncClient::copyCurrentSnapshotForDestination()
{
    std::unique_ptr<DirSnapshot> copy;
    runOnRemoteQueue([&] {
        if (m_remoteSnapshot)
            copy = std::make_unique<DirSnapshot>(*m_remoteSnapshot);
    });
    return copy;
}

bool QVSyncClient::hasRemoteSnapshot()
{
    bool held = false;
    runOnRemoteQueue([&] { held = m_remoteSnapshot != nullptr; });
    return held;
}

void QVSyncClient::replaceRemoteSnapshot(std::unique_ptr<DirSnapshot> snapshot)
{
    runOnRemoteQueue([&] {
        m_remoteSnapshot = std::move(snapshot);
        m_hasRemoteSnapshot = m_remoteSnapshot != nullptr;
    });
}

void QVSyncClient::checkForRemoteSnapshotUpdates(bool repeat)
{
    {
        // A client going away starts no check and arms no next one.
        std::lock_guard lock(m_stopMutex);
        if (m_stopping)
            return;
    }
    std::chrono::seconds recheckDelay = kDefaultRecheckDelay;
    {
        std::lock_guard lock(m_checkMutex);
        for (int attempt = 1;; ++attempt) {
            if (runRemoteSnapshotCheck(&recheckDelay) == CheckOutcome::Done)
                break;
            // Callers wait for this check: after a few attempts they get what
            // there is, and the repeating check goes on trying in the background.
            recheckDelay = kRetryDelay;
            if (attempt >= kCheckAttemptLimit || !pauseBeforeRetry(kRetryDelay))
                break;
        }
    }
    if (repeat && !m_checkChainArmed.exchange(true))
        armNextCheck(recheckDelay);
}

void QVSyncClient::armNextCheck(std::chrono::seconds delay)
{
    const bool armed = dispatch(m_pollQueue, [this] {
        m_checkChainArmed = false;
        checkForRemoteSnapshotUpdates(true);
    }, delay);
    if (!armed)
        m_checkChainArmed = false;
}

bool QVSyncClient::pauseBeforeRetry(std::chrono::milliseconds delay)
{
    std::unique_lock lock(m_stopMutex);
    return !m_stopCondition.wait_for(lock, scaled(delay), [this] { return m_stopping || m_waitsCancelled; });
}

void QVSyncClient::cancelRemoteSnapshotWaits()
{
    {
        std::lock_guard lock(m_stopMutex);
        m_waitsCancelled = true;
    }
    m_stopCondition.notify_all();
    // A job wait that begins after this (a load already past its checks, a
    // check of the poll chain) ends at once too.
    stopServerJobWaits();
    if (const auto remote = std::dynamic_pointer_cast<QSSRemoteServer>(m_server))
        remote->cancelActiveOperations();
    m_requestManager->cancelActiveConnections();
}

void QVSyncClient::stopServerJobWaits()
{
    if (const auto remote = std::dynamic_pointer_cast<QSSRemoteServer>(m_server))
        remote->stopJobPolling();
}

QVSyncClient::CheckOutcome QVSyncClient::runRemoteSnapshotCheck(std::chrono::seconds* recheckDelay)
{
    const bool heldOnEntry = m_hasRemoteSnapshot;
    if (!heldOnEntry && loadRemoteSnapshot() == CheckOutcome::Failed)
        return CheckOutcome::Failed;
    qint32 cursor = m_lastUpdateCursor;
    qint64 delaySeconds = recheckDelay->count();
    const std::optional<QVariantList> updates = getUpdatesFromLastCursor(&cursor, &delaySeconds);
    if (cursor == kNoCursor) {
        QV_LOG("FATAL ERROR: Unable to fetch remote snapshot updates! Retring");
        return CheckOutcome::Failed;
    }
    m_lastUpdateCursor = cursor;
    const bool changed = updates && !updates->isEmpty();
    if (changed)
        applyRemoteUpdates(*updates);
    if (changed || !heldOnEntry) {
        if (QVSyncClientDelegate* delegate = m_delegate)
            delegate->remoteSnapshotChanged(updates.value_or(QVariantList()));
    }
    *recheckDelay = std::chrono::seconds(qMax<qint64>(0, delaySeconds));
    return CheckOutcome::Done;
}

QVSyncClient::CheckOutcome QVSyncClient::loadRemoteSnapshot()
{
    QVSyncClientDelegate* delegate = m_delegate;
    makeStatusCurrentAndClear(kLoadingBackup, kLoadingSync);
    QV_LOG("Reading cached remote snapshot");
    std::unique_ptr<DirSnapshot> cached = delegate ? delegate->getCachedSnapshot() : nullptr;
    qint32 cursor = delegate ? delegate->getCachedSnapshotCursor() : 0;
    QV_LOG("Cached Snapshot Cursor %d", cursor);
    if (cached && cached->loaded() && cursor != 0) {
        m_lastUpdateCursor = cursor;
        replaceRemoteSnapshot(std::move(cached));
        return CheckOutcome::Done;
    }
    const QString cachePath = delegate ? delegate->getCachedSnapshotPath() : QString();
    if (!cachePath.isEmpty() && QFile::exists(cachePath))
        QFile::remove(cachePath);
    makeStatusCurrentAndClear(kRetrievingBackup, kRetrievingSync);
    QV_LOG("Cached snapshot not found or invalid! Load remote snapshot from api");
    if (!catchUpWithCurrentCursor(&cursor)) {
        QV_LOG("FATAL ERROR: Unable to fetch remote snapshot initial cursor! Rechedule it!");
        return CheckOutcome::Failed;
    }
    m_lastUpdateCursor = cursor;
    std::unique_ptr<DirSnapshot> fetched = m_server ? m_server->snapshotForPath(kRemoteRoot, {}) : nullptr;
    if (!fetched) {
        QV_LOG("FATAL ERROR: Unable to retrieve remote snapshot! Retring...");
        return CheckOutcome::Failed;
    }
    if (delegate)
        delegate->cacheSnapshot(*fetched, cursor);
    replaceRemoteSnapshot(std::move(fetched));
    return CheckOutcome::Done;
}

// Polls until the change list has nothing more, so the cursor is the current
// one and not the last of a partial list (the server sends at most a page).
bool QVSyncClient::catchUpWithCurrentCursor(qint32* cursor)
{
    for (int round = 0; round < kCursorCatchUpLimit; ++round) {
        const std::optional<QVariantList> updates = getUpdatesFromLastCursor(cursor, nullptr);
        if (*cursor == kNoCursor)
            return false;
        if (!updates || updates->isEmpty())
            return true;
    }
    return true;
}

void QVSyncClient::applyRemoteUpdates(const QVariantList& updates)
{
    bool reloaded = false;
    runOnRemoteQueue([&] {
        if (!m_remoteSnapshot)
            return;
        if (m_remoteSnapshot->updateWithArray(updates, false)) {
            if (QVSyncClientDelegate* delegate = m_delegate)
                delegate->cacheSnapshot(*m_remoteSnapshot, m_lastUpdateCursor);
            return;
        }
        reloaded = true;
        replaceRemoteSnapshot(m_server ? m_server->snapshotForPath(kRemoteRoot, {}) : nullptr);
    });
    if (reloaded)
        QV_LOG("Error in remote snapshot updates!!! Reload it!");
}

void QVSyncClient::makeStatusCurrentAndClear(const QString& backupStatus, const QString& syncStatus)
{
    const platform::RecursiveLock::Guard guard(m_lock);
    if (!m_backupMode) {
        setQSyncStatus(syncStatus);
        replaceSyncInfo({}, syncStatus);
    } else if (!m_skipScan) {
        setQbackupStatus(backupStatus);
        replaceBackupInfo({}, backupStatus);
    }
}

// ---- Change poll -----------------------------------------------------------------------------

QVariantMap QVSyncClient::parametersWithObjectsAndKeys(const QVariantMap& parameters)
{
    const auto remote = std::dynamic_pointer_cast<QSSRemoteServer>(m_server);
    if (!remote)
        return parameters;
    const auto delegate = remote->delegate();
    return delegate ? delegate->parametersWithObjectsAndKeys(parameters) : remote->parametersWithObjectsAndKeys(parameters);
}

std::optional<QVariantList> QVSyncClient::getUpdatesFromLastCursor(qint32* cursor, qint64* timeToRecheck)
{
    if (m_backupMode)
        return std::nullopt;
    const auto remote = std::dynamic_pointer_cast<QSSRemoteServer>(m_server);
    auto request = m_requestManager->networkRequestWithCurrentSettings(kUpdatesPath, QStringLiteral("POST"));
    if (remote)
        request->setUserAgent(remote->networkRequestManager().userAgent());
    request->setBody(POSTData(parametersWithObjectsAndKeys({{kCursorKey, *cursor}})));
    request->setContentType(QVNetworkRequestManager::kFormContentType);
    const QVNetworkResponsePtr response = m_requestManager->synchronousRequest(request);
    if (!response || response->error()) {
        QV_LOG("Error in remote snapshot check -> %s",
               response ? qPrintable(response->error().message) : "cancelled");
        *cursor = kNoCursor;
        return std::nullopt;
    }
    const QVariantMap answer = response->responseObject().toMap();
    auto& center = platform::NotificationCenter::defaultCenter();
    const QVariant sender = QVariant::fromValue(static_cast<void*>(this));
    if (answer.value(QStringLiteral("status")).toString() == QLatin1String("maintenance")) {
        center.post(QVAPIMaintenanceNotification, sender);
        QV_LOG("maintenance");
        return std::nullopt;
    }
    center.post(QVAPIRecoverNotification, sender);
    const QVariantMap body = answer.value(QStringLiteral("body")).toMap();
    if (body.value(QStringLiteral("status")).toString() != QLatin1String("success")) {
        QV_LOG("Check remote snapshot\nStatus code: %llu\nerror -> %s", quint64(response->statusCode()),
               qPrintable(QString::fromUtf8(response->responseData())));
        return std::nullopt;
    }
    std::optional<QVariantList> updates;
    if (body.contains(QStringLiteral("updates"))) {
        updates = body.value(QStringLiteral("updates")).toList();
        if (!updates->isEmpty())
            *cursor = updates->last().toMap().value(kCursorKey).toInt();
    } else {
        *cursor = body.value(QStringLiteral("last_cursor")).toInt();
    }
    if (timeToRecheck && body.contains(QStringLiteral("next_request_delay")))
        *timeToRecheck = body.value(QStringLiteral("next_request_delay")).toLongLong();
    return updates;
}

// ---- Connectivity ----------------------------------------------------------------------------

void QVSyncClient::servicesReachabilityNotificationHandler(const platform::Notification& notification)
{
    const QString& name = notification.name;
    if (name == QVNetowrkManagerReachabilityChangedNotification)
        m_transferGate->updateConnectivity(!notification.userInfo.value(QVNetowrkManagerIsReachableKey).toBool(), std::nullopt);
    else if (name == QVAPIMaintenanceNotification || name == QVAPIGatewayTimeOutNotification)
        m_transferGate->updateConnectivity(std::nullopt, true);
    else if (name == QVAPIRecoverNotification)
        m_transferGate->updateConnectivity(false, false);
    else
        m_transferGate->updateConnectivity(std::nullopt, std::nullopt);
}

// ---- Local snapshots -------------------------------------------------------------------------

std::unique_ptr<DirSnapshot> QVSyncClient::createSnapshotForLocalPath(const QString& path)
{
    QV_LOG("------ Taking snapshot for path %s", qPrintable(path));
    const DirSnapshotProgressBlock progress = [this, path](const QString&) {
        if (QVSyncClientDelegate* delegate = m_delegate)
            delegate->willSnapshotFileAtPath(path);
        return false;
    };
    auto snapshot = std::make_unique<DirSnapshot>(
        path, QVariantMap{{DirSnapshotInitializationProgressBlockKey, QVariant::fromValue(progress)},
                          {DirSnapshotInitializationNoRecursive, false}});
    QV_LOG("----- Taking snapshot finished! for path %s %llu files scanned", qPrintable(path),
           static_cast<unsigned long long>(snapshot->scanTotalFileNumber()));
    if (m_delegate) {
        localSnapshotFinished();
        QV_LOG("----- LocalSnapshotFinished notification");
    }
    return snapshot;
}

void QVSyncClient::performBlockWithLocalSnapshot(const QString& path, const SnapshotBlock& block)
{
    runOnLocalQueue([&] {
        const bool reportScan = !(m_backupMode && m_skipScan);
        QVOperationStatus status(*this, isBackupMode());
        if (reportScan) {
            status.update(QVOperationStatus::Kind::Scanning, [&](QVariantMap& info) {
                info.insert(path, QVariantMap{{kScannedKey, 0}});
                info.insert(kWorkingPathKey, path);
            }, true);
        }
        std::unique_ptr<DirSnapshot> snapshot = createSnapshotForLocalPath(path);
        if (reportScan) {
            QVariantMap counts{{kScannedKey, snapshot->scanTotalFileNumber()}};
            if (m_backupMode)
                counts.insert(kScannedSizeKey, sizeOfItemAtPath(path));
            status.update(QVOperationStatus::Kind::Scanning, [&](QVariantMap& info) { info.insert(path, counts); },
                          true);
        }
        block(snapshot.get());
        const bool large = snapshot->scanTotalFileNumber() >= kLargeScanItems;
        snapshot.reset();
        // Otherwise the pages of a big scan stay resident (at the pass's high
        // mark) while the transfers allocate elsewhere.
        if (large)
            platform::releaseFreedMemory();
    });
}

void QVSyncClient::performBlockWithFullLocalSnapshot(const QString& path, const SnapshotBlock& block)
{
    runOnLocalQueue([&] {
        std::lock_guard snapshotLock(m_snapshotLock);
        DirSnapshot* found = nullptr;
        {
            std::lock_guard lock(m_localSnapshotsMutex);
            for (const auto& [root, snapshot] : m_localSnapshots) {
                if (isChildOfPath(path, root)) {
                    found = snapshot.get();
                    break;
                }
            }
        }
        if (found)
            block(found);
    });
}
