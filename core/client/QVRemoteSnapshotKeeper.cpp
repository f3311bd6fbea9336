// The cached remote snapshot: loaded from the service's cache or the server,
// kept current by polling the change list with a cursor (sync mode), and
// reached only on its own serial queue.
#include "core/client/QVRemoteSnapshotKeeper.h"

#include "core/client/QVAdditionsMadeAhead.h"
#include "core/client/QVMovesMadeAhead.h"
#include "core/client/QVSyncClientDelegate.h"
#include "core/net/QVNetworkJSONRequestManager.h"
#include "core/net/QVQuarnAPIRequestManager.h"
#include "core/server/QSSRemoteServer.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/util/DictionaryAdditions.h"
#include "interfaces/BackupContract.h"
#include "interfaces/SyncContract.h"
#include "platform/log/Log.h"
#include "platform/notify/NotificationCenter.h"

#include <QFile>

namespace {

// Each state has a backup and a sync form; loadRemoteSnapshot hands both to the host.
const QString kLoadingBackup = qbackupstatus::qbackupdStatusLoadingRemoteSnapshot;
const QString kLoadingSync = qsyncstatus::syncStatusLoadingRemoteSnapshot;
const QString kRetrievingBackup = qbackupstatus::qbackupdStatusRetrivingRemoteSnapshot;
const QString kRetrievingSync = qsyncstatus::syncStatusRetrivingRemoteSnapshot;
const QString kCursorKey = QStringLiteral("cursor");
const QString kRemoteRoot = QStringLiteral("/");
// Written into the caller's cursor when the request itself failed. It differs from 0, which
// loadRemoteSnapshot treats as having no usable place in the change list.
const qint32 kNoCursor = -1;

} // namespace

// `noticeSender` is only an identity: it goes out as the sender of the notifications and is not
// dereferenced here.
QVRemoteSnapshotKeeper::QVRemoteSnapshotKeeper(std::shared_ptr<QSSServer> server,
                                               QVNetworkJSONRequestManager& requests, bool backupMode, Host& host,
                                               const void* noticeSender)
    : m_server(std::move(server)),
      m_requests(requests),
      m_backupMode(backupMode),
      m_host(host),
      m_noticeSender(noticeSender),
      m_queue(std::make_unique<platform::DispatchQueue>(kRemoteSnapshotQueueLabel))
{
}

QVRemoteSnapshotKeeper::~QVRemoteSnapshotKeeper() = default;

// Nothing that goes through runOnRemoteQueue may be called after this, since m_queue is used there
// without a null test.
void QVRemoteSnapshotKeeper::stop()
{
    m_queue.reset();
}

// A block already on the queue runs inline, because a sync onto its own queue would wait for
// itself forever. Either way the block has finished on return, so callers can capture locals by
// reference.
void QVRemoteSnapshotKeeper::runOnRemoteQueue(const std::function<void()>& block)
{
    if (m_queue->isCurrent())
        block();
    else
        m_queue->sync(block);
}

void QVRemoteSnapshotKeeper::performBlockWithRemoteSnapshot(const SnapshotBlock& block)
{
    // The first load happens outside the queue (checks take their lock before
    // the queue, never the other way), so a block already on the queue only
    // gets what is there.
    if (!m_hasRemoteSnapshot && !m_queue->isCurrent())
        checkForRemoteSnapshotUpdates(true);
    // The block gets null when no snapshot could be loaded. The pointer holds only during the
    // block: a later replacement deletes the tree.
    runOnRemoteQueue([&] { block(m_remoteSnapshot.get()); });
}

// Starts no load, unlike performBlockWithRemoteSnapshot; with no snapshot held the map is empty.
QVariantMap QVRemoteSnapshotKeeper::attributesOfItemAtPath(const QString& remotePath)
{
    QVariantMap attributes;
    runOnRemoteQueue([&] {
        if (m_remoteSnapshot)
            attributes = m_remoteSnapshot->attributesOfItemAtPath(remotePath);
    });
    return attributes;
}

// Copied on the queue, so no update can patch the tree halfway through; null when no snapshot is
// held.
std::unique_ptr<DirSnapshot> QVRemoteSnapshotKeeper::copyCurrentSnapshotForDestination()
{
    std::unique_ptr<DirSnapshot> copy;
    runOnRemoteQueue([&] {
        if (m_remoteSnapshot)
            copy = std::make_unique<DirSnapshot>(*m_remoteSnapshot);
    });
    return copy;
}

// The reader must accept null, since nothing is loaded for it.
void QVRemoteSnapshotKeeper::readRemoteSnapshot(const std::function<void(const DirSnapshot*)>& reader)
{
    runOnRemoteQueue([&] { reader(m_remoteSnapshot.get()); });
}

bool QVRemoteSnapshotKeeper::hasRemoteSnapshot()
{
    bool held = false;
    runOnRemoteQueue([&] { held = m_remoteSnapshot != nullptr; });
    return held;
}

void QVRemoteSnapshotKeeper::replaceRemoteSnapshot(std::unique_ptr<DirSnapshot> snapshot)
{
    runOnRemoteQueue([&] {
        m_remoteSnapshot = std::move(snapshot);
        // This flag tells callers outside the queue whether a snapshot is held. It is taken from
        // the member after the move, so a null snapshot clears it and the next check loads again.
        m_hasRemoteSnapshot = m_remoteSnapshot != nullptr;
    });
}

void QVRemoteSnapshotKeeper::checkForRemoteSnapshotUpdates(bool repeat)
{
    // A client going away starts no check and arms no next one.
    if (m_host.isStopping())
        return;
    std::chrono::seconds recheckDelay = kDefaultRecheckDelay;
    {
        // One check at a time: the cursor is read, sent and stored around a request, and two
        // checks interleaved could apply the same updates twice.
        std::lock_guard lock(m_checkMutex);
        for (int attempt = 1;; ++attempt) {
            if (runRemoteSnapshotCheck(&recheckDelay) == CheckOutcome::Done)
                break;
            // Callers wait for this check: after a few attempts they get what
            // there is, and the repeating check goes on trying in the background.
            recheckDelay = kRetryDelay;
            // The limit is tested before the pause, so the last attempt is not followed by a wait:
            // a limit of 3 would give at most two pauses.
            if (attempt >= kCheckAttemptLimit || !m_host.pauseBeforeRetry(kRetryDelay))
                break;
        }
    }
    // The exchange sets the flag and tells whether it was set before, so of several repeating
    // callers only the first arms a check and a single chain runs.
    if (repeat && !m_checkChainArmed.exchange(true))
        armNextCheck(recheckDelay);
}

void QVRemoteSnapshotKeeper::armNextCheck(std::chrono::seconds delay)
{
    const bool armed = m_host.dispatchPoll([this] {
        // Cleared before the check, which arms the next one at its end. Left set, the exchange
        // there would find it and the polling would stop.
        m_checkChainArmed = false;
        checkForRemoteSnapshotUpdates(true);
    }, delay);
    // A refused block will not run to clear the flag, and a flag left set would keep later calls
    // from arming the chain.
    if (!armed)
        m_checkChainArmed = false;
}

QVRemoteSnapshotKeeper::CheckOutcome QVRemoteSnapshotKeeper::runRemoteSnapshotCheck(std::chrono::seconds* recheckDelay)
{
    // Remembered before the load, so that a first load is announced to the delegate even when no
    // updates follow it.
    const bool heldOnEntry = m_hasRemoteSnapshot;
    if (!heldOnEntry && loadRemoteSnapshot() == CheckOutcome::Failed)
        return CheckOutcome::Failed;
    // A copy, because a failed request turns it into -1 while m_lastUpdateCursor must keep the
    // last good place for the next try.
    qint32 cursor = m_lastUpdateCursor;
    qint64 delaySeconds = recheckDelay->count();
    const std::optional<QVariantList> updates = getUpdatesFromLastCursor(&cursor, &delaySeconds);
    // Only a failed request fails the check. Backup mode, maintenance and an unsuccessful answer
    // bring no updates and leave the cursor as it was, so the check ends as Done and the next poll
    // asks from the same place.
    if (cursor == kNoCursor) {
        QV_WARNING("Unable to fetch remote snapshot updates! Retrying");
        return CheckOutcome::Failed;
    }
    // Stored before the updates are applied, because applyRemoteUpdates caches the patched tree
    // together with this member.
    m_lastUpdateCursor = cursor;
    const bool changed = updates && !updates->isEmpty();
    const QVariantList applied = changed ? applyRemoteUpdates(*updates) : QVariantList();
    if (changed || !heldOnEntry) {
        if (const QVDelegateSlot::Use delegate = m_host.syncClientDelegate())
            delegate->remoteSnapshotChanged(applied);
    }
    *recheckDelay = std::chrono::seconds(qMax<qint64>(0, delaySeconds));
    return CheckOutcome::Done;
}

QVRemoteSnapshotKeeper::CheckOutcome QVRemoteSnapshotKeeper::loadRemoteSnapshot()
{
    const QVDelegateSlot::Use delegate = m_host.syncClientDelegate();
    m_host.makeStatusCurrentAndClear(kLoadingBackup, kLoadingSync);
    QV_LOG("Reading cached remote snapshot");
    std::unique_ptr<DirSnapshot> cached = delegate ? delegate->getCachedSnapshot() : nullptr;
    qint32 cursor = delegate ? delegate->getCachedSnapshotCursor() : 0;
    QV_LOG("Cached Snapshot Cursor %d", cursor);
    // A tree without its cursor cannot be brought up to date from the change list, so a cursor of
    // 0 rejects the cache just as a missing or unloaded tree does.
    if (cached && cached->loaded() && cursor != 0) {
        m_lastUpdateCursor = cursor;
        replaceRemoteSnapshot(std::move(cached));
        return CheckOutcome::Done;
    }
    const QString cachePath = delegate ? delegate->getCachedSnapshotPath() : QString();
    if (!cachePath.isEmpty() && QFile::exists(cachePath))
        QFile::remove(cachePath);
    m_host.makeStatusCurrentAndClear(kRetrievingBackup, kRetrievingSync);
    QV_LOG("Cached snapshot not found or invalid! Load remote snapshot from api");
    // The cursor is fetched before the tree. A change made between the two requests is then told
    // again by the next poll; in the opposite order it could be missing from the tree and never be
    // told.
    if (!catchUpWithCurrentCursor(&cursor)) {
        QV_WARNING("Unable to fetch remote snapshot initial cursor! Rescheduling it.");
        return CheckOutcome::Failed;
    }
    m_lastUpdateCursor = cursor;
    std::unique_ptr<DirSnapshot> fetched = m_server ? m_server->snapshotForPath(kRemoteRoot, {}) : nullptr;
    if (!fetched) {
        QV_WARNING("Unable to retrieve remote snapshot! Retrying...");
        return CheckOutcome::Failed;
    }
    // Must come before the move below, which empties `fetched`. The cursor is stored with the
    // tree, as the next start needs both.
    if (delegate)
        delegate->cacheSnapshot(*fetched, cursor);
    replaceRemoteSnapshot(std::move(fetched));
    return CheckOutcome::Done;
}

// Polls until the change list has nothing more, so the cursor is the current
// one and not the last of a partial list (the server sends at most a page).
bool QVRemoteSnapshotKeeper::catchUpWithCurrentCursor(qint32* cursor)
{
    for (int round = 0; round < kCursorCatchUpLimit; ++round) {
        const std::optional<QVariantList> updates = getUpdatesFromLastCursor(cursor, nullptr);
        if (*cursor == kNoCursor)
            return false;
        // Having no list ends the loop too: in backup mode the first round returns here with the
        // cursor unchanged.
        if (!updates || updates->isEmpty())
            return true;
    }
    // Past the limit the cursor may not be the newest, but it still serves: later polls bring the
    // entries after it.
    return true;
}

// Returns the list as the delegate should see it: paths read at their new places, and without the
// moves this computer already holds. With no snapshot held, the updates come back as they were.
QVariantList QVRemoteSnapshotKeeper::applyRemoteUpdates(const QVariantList& updates)
{
    bool reloaded = false;
    QVariantList applied = updates;
    runOnRemoteQueue([&] {
        if (!m_remoteSnapshot)
            return;
        QList<qsizetype> madeOverAgain;
        const QVariantList followed = QVMovesMadeAhead::follow(updates, *m_remoteSnapshot, &madeOverAgain);
        applied = QVMovesMadeAhead::without(followed, madeOverAgain);
        // Looked for in the tree before the patch changes it, but removed only after the patch has
        // succeeded, since otherwise the whole tree is replaced.
        const QStringList strays = QVAdditionsMadeAhead::strayCopies(applied, *m_remoteSnapshot);
        // Takes `followed` and not `applied`, because madeOverAgain holds places in the full list.
        // With five entries and place 2, the patch applies 0 and 1, checks the destination of 2,
        // then applies 3 and 4.
        if (QVMovesMadeAhead::patch(m_remoteSnapshot.get(), followed, madeOverAgain)) {
            for (const QString& stray : strays) {
                QV_LOG("%s was made here after the other computer moved its folder: the move did not take it along",
                       qPrintable(stray));
                m_remoteSnapshot->removeItemAtPath(stray);
            }
            if (const QVDelegateSlot::Use delegate = m_host.syncClientDelegate())
                delegate->cacheSnapshot(*m_remoteSnapshot, m_lastUpdateCursor);
            return;
        }
        reloaded = true;
        // This runs on the queue already, so the replacement happens inline. If the fetch fails,
        // the snapshot becomes null and the next check starts with a full load.
        replaceRemoteSnapshot(m_server ? m_server->snapshotForPath(kRemoteRoot, {}) : nullptr);
    });
    if (reloaded)
        QV_LOG("Error in remote snapshot updates!!! Reload it!");
    return applied;
}

// The server's delegate comes first and the server itself is the fallback; for a server of another
// kind the parameters stay as given.
QVariantMap QVRemoteSnapshotKeeper::parametersWithObjectsAndKeys(const QVariantMap& parameters)
{
    const auto remote = std::dynamic_pointer_cast<QSSRemoteServer>(m_server);
    if (!remote)
        return parameters;
    const auto delegate = remote->delegate();
    return delegate ? delegate->parametersWithObjectsAndKeys(parameters) : remote->parametersWithObjectsAndKeys(parameters);
}

// Asks for the changes after `*cursor` and moves it on. nullopt means the answer held no list,
// which is not in itself a failure: only a cursor of -1 says that the request failed.
std::optional<QVariantList> QVRemoteSnapshotKeeper::getUpdatesFromLastCursor(qint32* cursor, qint64* timeToRecheck)
{
    if (m_backupMode)
        return std::nullopt;
    const auto remote = std::dynamic_pointer_cast<QSSRemoteServer>(m_server);
    auto request = m_requests.networkRequestWithCurrentSettings(kUpdatesPath, QStringLiteral("POST"));
    if (remote)
        request->setUserAgent(remote->networkRequestManager().userAgent());
    request->setBody(POSTData(parametersWithObjectsAndKeys({{kCursorKey, *cursor}})));
    request->setContentType(QVNetworkRequestManager::kFormContentType);
    const QVNetworkResponsePtr response = m_requests.synchronousRequest(request);
    if (!response || response->error()) {
        QV_LOG("Error in remote snapshot check -> %s",
               response ? qPrintable(response->error().message) : "cancelled");
        *cursor = kNoCursor;
        return std::nullopt;
    }
    const QVariantMap answer = response->responseObject().toMap();
    auto& center = platform::NotificationCenter::defaultCenter();
    const QVariant sender = QVariant::fromValue(const_cast<void*>(m_noticeSender));
    if (answer.value(QStringLiteral("status")).toString() == QLatin1String("maintenance")) {
        center.post(QVAPIMaintenanceNotification, sender);
        QV_LOG("maintenance");
        return std::nullopt;
    }
    // Posted before the body's status is read, so an unsuccessful answer outside maintenance posts
    // it too.
    center.post(QVAPIRecoverNotification, sender);
    const QVariantMap body = answer.value(QStringLiteral("body")).toMap();
    if (body.value(QStringLiteral("status")).toString() != QLatin1String("success")) {
        QV_LOG("Check remote snapshot\nStatus code: %llu\nerror -> %s", quint64(response->statusCode()),
               qPrintable(QString::fromUtf8(response->responseData())));
        return std::nullopt;
    }
    std::optional<QVariantList> updates;
    // With a list, the cursor becomes that of its last entry: from 40, entries 41 and 42 leave it
    // at 42, and an empty list leaves it at 40. Without one, the server names the cursor directly.
    if (body.contains(QStringLiteral("updates"))) {
        updates = body.value(QStringLiteral("updates")).toList();
        if (!updates->isEmpty())
            *cursor = updates->last().toMap().value(kCursorKey).toInt();
    } else {
        *cursor = body.value(QStringLiteral("last_cursor")).toInt();
    }
    // catchUpWithCurrentCursor passes null, having no use for the delay. If the answer names none,
    // the caller's value stands.
    if (timeToRecheck && body.contains(QStringLiteral("next_request_delay")))
        *timeToRecheck = body.value(QStringLiteral("next_request_delay")).toLongLong();
    return updates;
}
