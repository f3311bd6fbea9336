// Snapshots of both sides (the remote one kept by QVRemoteSnapshotKeeper),
// the stop of the server's job waits, and the connectivity flags that hold
// transfers back.
#include "core/client/QVSyncClient.h"

#include "core/net/QVNetworkJSONRequestManager.h"
#include "core/net/QVQuarnAPIRequestManager.h"
#include "core/server/QSSRemoteServer.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/sync/QVOperationStatus.h"
#include "core/util/FileUtilities.h"
#include "core/util/StringAdditions.h"
#include "platform/log/Log.h"
#include "platform/memory/FreedMemory.h"
#include "platform/notify/Notification.h"

namespace {

// The two scan keys belong in the map stored under the scanned path, while kWorkingPathKey sits
// beside that path at the top level of the status info.
const QString kScannedKey = QStringLiteral("scanned");
const QString kScannedSizeKey = QStringLiteral("scanned_size");
const QString kWorkingPathKey = QStringLiteral("working_path");
// A scan of this many items frees enough, once it goes, to hand back to the system.
constexpr quint64 kLargeScanItems = 10000;

// The wait on a condition variable takes a plain duration, so the dispatch queues' delay scale has
// to be applied here. The result is cut to whole milliseconds: at a scale of 0.01, 500 ms becomes
// 5 ms and 50 ms becomes 0.
std::chrono::milliseconds scaled(std::chrono::milliseconds delay)
{
    return std::chrono::milliseconds(qint64(double(delay.count()) * platform::DispatchQueue::delayScale()));
}

} // namespace

// A nested call, such as a snapshot block that asks for another local snapshot, runs in place,
// since waiting on the queue it already occupies could not end. The callers' lambdas capture
// locals by reference and rely on the block being over when this returns.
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
    m_remoteSnapshots->performBlockWithRemoteSnapshot(block);
}

QVariantMap QVSyncClient::attributesOfItemAtPath(const QString& remotePath)
{
    return m_remoteSnapshots->attributesOfItemAtPath(remotePath);
}

std::unique_ptr<DirSnapshot> QVSyncClient::copyCurrentSnapshotForDestination()
{
    return m_remoteSnapshots->copyCurrentSnapshotForDestination();
}

void QVSyncClient::readRemoteSnapshot(const std::function<void(const DirSnapshot*)>& reader)
{
    m_remoteSnapshots->readRemoteSnapshot(reader);
}

bool QVSyncClient::hasRemoteSnapshot() { return m_remoteSnapshots->hasRemoteSnapshot(); }

void QVSyncClient::checkForRemoteSnapshotUpdates(bool repeat)
{
    m_remoteSnapshots->checkForRemoteSnapshotUpdates(repeat);
}

std::optional<QVariantList> QVSyncClient::getUpdatesFromLastCursor(qint32* cursor, qint64* timeToRecheck)
{
    return m_remoteSnapshots->getUpdatesFromLastCursor(cursor, timeToRecheck);
}

QVariantMap QVSyncClient::parametersWithObjectsAndKeys(const QVariantMap& parameters)
{
    return m_remoteSnapshots->parametersWithObjectsAndKeys(parameters);
}

// Tells only of m_stopping; cancelRemoteSnapshotWaits() sets another flag and does not make this
// true.
bool QVSyncClient::isStopping()
{
    std::lock_guard lock(m_stopMutex);
    return m_stopping;
}

bool QVSyncClient::dispatchPoll(std::function<void()> block, std::chrono::milliseconds delay)
{
    return dispatch(m_pollQueue, std::move(block), delay);
}

// True when the whole delay has passed, false when a stop or a cancel cut it short. The predicate
// is looked at before the first sleep, so a flag that is already set returns false at once, and a
// spurious wakeup does not shorten the pause.
bool QVSyncClient::pauseBeforeRetry(std::chrono::milliseconds delay)
{
    std::unique_lock lock(m_stopMutex);
    return !m_stopCondition.wait_for(lock, scaled(delay), [this] { return m_stopping || m_waitsCancelled; });
}

void QVSyncClient::cancelRemoteSnapshotWaits()
{
    {
        // Set under the mutex the waiter checks its predicate with; otherwise a pause could test
        // the flag, miss the notification and sleep out its full delay.
        std::lock_guard lock(m_stopMutex);
        m_waitsCancelled = true;
    }
    m_stopCondition.notify_all();
    // A job wait that begins after this (a load already past its checks, a
    // check of the poll chain) ends at once too.
    stopServerJobWaits();
    // The job waits and the active operations belong to a QSSRemoteServer; for any other server,
    // or none, the cast gives null and only the request manager's connections are cancelled.
    if (const auto remote = std::dynamic_pointer_cast<QSSRemoteServer>(m_server))
        remote->cancelActiveOperations();
    m_requestManager->cancelActiveConnections();
}

void QVSyncClient::stopServerJobWaits()
{
    if (const auto remote = std::dynamic_pointer_cast<QSSRemoteServer>(m_server))
        remote->stopJobPolling();
}

// Writes the status of the current mode and empties its info under one hold of m_lock, so a reader
// that takes the lock does not see the new status with the old info. In backup mode with
// m_skipScan set, both stay as they were.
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

// ---- Connectivity ----------------------------------------------------------------------------

void QVSyncClient::servicesReachabilityNotificationHandler(const platform::Notification& notification)
{
    // Each notification touches only the reasons it knows about. If the network returns during
    // maintenance, offline becomes false, maintenance stays true and transfers stay held; the
    // recover notification clears both. A reachability notification without its key reads as false
    // and so counts as offline.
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
    // The delegate is taken anew for each report and let go after it, so clearing it during a long
    // scan has to wait for one report at most, not for the scan.
    const DirSnapshotProgressBlock progress = [this, path](const QString&) {
        if (const QVDelegateSlot::Use delegate = m_delegate.use())
            delegate->willSnapshotFileAtPath(path);
        return false;
    };
    auto snapshot = std::make_unique<DirSnapshot>(
        path, QVariantMap{{DirSnapshotInitializationProgressBlockKey, QVariant::fromValue(progress)},
                          {DirSnapshotInitializationNoRecursive, false}});
    QV_LOG("----- Taking snapshot finished! for path %s %llu files scanned", qPrintable(path),
           static_cast<unsigned long long>(snapshot->scanTotalFileNumber()));
    if (m_delegate.current()) {
        localSnapshotFinished();
        QV_LOG("----- LocalSnapshotFinished notification");
    }
    return snapshot;
}

// The snapshot lives only while the block runs, so the block must not keep the pointer. With
// m_skipScan set in backup mode the scan is still made; only its status reports are left out.
void QVSyncClient::performBlockWithLocalSnapshot(const QString& path, const SnapshotBlock& block)
{
    runOnLocalQueue([&] {
        const bool reportScan = !(m_backupMode && m_skipScan);
        QVOperationStatus status(*this, isBackupMode());
        if (reportScan) {
            // A zero count goes out before the scan starts, so the path already shows as being
            // worked on; the real count replaces it under the same key afterwards.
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
        // Read while the snapshot still exists; 10000 items count as large, 9999 do not.
        const bool large = snapshot->scanTotalFileNumber() >= kLargeScanItems;
        // Freed here and not at the end of the scope, because releaseFreedMemory() can only hand
        // back what is already free.
        snapshot.reset();
        // Otherwise the pages of a big scan stay resident (at the pass's high
        // mark) while the transfers allocate elsewhere.
        if (large)
            platform::releaseFreedMemory();
    });
}

// Uses a snapshot already held in m_localSnapshots instead of scanning. The first root that
// contains the path wins; when none does, the block is not called and the caller is not told.
void QVSyncClient::performBlockWithFullLocalSnapshot(const QString& path, const SnapshotBlock& block)
{
    runOnLocalQueue([&] {
        std::lock_guard snapshotLock(m_snapshotLock);
        DirSnapshot* found = nullptr;
        {
            // Held for the search only, so a long block does not keep others from the map. The
            // bare pointer requires that the entry is not dropped while the block works with it.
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
