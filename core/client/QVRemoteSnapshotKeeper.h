#pragma once

#include "core/client/QVDelegateSlot.h"
#include "core/sync/QVSnapshotAccess.h"
#include "platform/dispatch/DispatchQueue.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class DirSnapshot;
class QSSServer;
class QVNetworkJSONRequestManager;
class QVSyncClientDelegate;

// Keeps the cached remote snapshot: loads it from the service's cache or
// from the server, and in sync mode keeps it current by polling the change
// list with a cursor, each round retried a few times and the next one armed
// after the delay the server asks for.
//
// The snapshot is touched only on its own serial queue; m_checkMutex lets one
// check run at a time and is taken before the queue, never inside it.
// Callers that wait for the first snapshot get an answer (possibly none)
// after kCheckAttemptLimit attempts. Every function is safe from any thread.
class QVRemoteSnapshotKeeper {
public:
    using SnapshotBlock = QVSnapshotAccess::SnapshotBlock;

    static constexpr std::chrono::seconds kDefaultRecheckDelay{30};
    static constexpr std::chrono::seconds kRetryDelay{5};
    // Attempts of one check before a waiting caller gets its answer; a
    // repeating check keeps trying in the background.
    static constexpr int kCheckAttemptLimit = 3;
    // Polls made to reach the current cursor before a fresh snapshot.
    static constexpr int kCursorCatchUpLimit = 1000;
    static inline const QString kRemoteSnapshotQueueLabel = QStringLiteral("com.veltranic.syncclient-remotesnapaccess");
    static inline const QString kUpdatesPath = QStringLiteral("api/1/qss/updates");

    // What the keeper needs of the client that owns it.
    class Host {
    public:
        virtual ~Host() = default;
        // The service's cache of the snapshot and its reports; null when none.
        virtual QVDelegateSlot::Use syncClientDelegate() = 0;
        // The client is going away: no check starts.
        virtual bool isStopping() = 0;
        // False when the client is going away or the waits were cancelled.
        virtual bool pauseBeforeRetry(std::chrono::milliseconds delay) = 0;
        // Runs the block on the poll queue after the delay; false when the client is going away.
        virtual bool dispatchPoll(std::function<void()> block, std::chrono::milliseconds delay) = 0;
        virtual void makeStatusCurrentAndClear(const QString& backupStatus, const QString& syncStatus) = 0;
    };

    // noticeSender: the sender of the maintenance and recovery notifications.
    QVRemoteSnapshotKeeper(std::shared_ptr<QSSServer> server, QVNetworkJSONRequestManager& requests,
                           bool backupMode, Host& host, const void* noticeSender);
    ~QVRemoteSnapshotKeeper();
    QVRemoteSnapshotKeeper(const QVRemoteSnapshotKeeper&) = delete;
    QVRemoteSnapshotKeeper& operator=(const QVRemoteSnapshotKeeper&) = delete;

    // Ends the queue (waiting for a block on it); nothing may use the keeper after.
    void stop();

    // Runs the block with the snapshot, serialised with every other use of it
    // (a first use loads it); the block runs before the call returns.
    void performBlockWithRemoteSnapshot(const SnapshotBlock& block);
    QVariantMap attributesOfItemAtPath(const QString& remotePath);
    std::unique_ptr<DirSnapshot> copyCurrentSnapshotForDestination();
    // Runs the reader with the snapshot held now (null while none), serialised with every change
    // to it; unlike performBlockWithRemoteSnapshot it never starts a load.
    void readRemoteSnapshot(const std::function<void(const DirSnapshot*)>& reader);
    // Whether a snapshot is held (fetched or loaded from the cache).
    bool hasRemoteSnapshot();
    qint32 lastUpdateCursor() const { return m_lastUpdateCursor; }

    // One round (load, poll, patch), retried a few times; with `repeat` the
    // next round is armed after the delay the server asked for.
    void checkForRemoteSnapshotUpdates(bool repeat);
    // One change poll. The cursor becomes -1 when no cursor could be had;
    // nothing (cursor untouched) in backup mode and on maintenance.
    std::optional<QVariantList> getUpdatesFromLastCursor(qint32* cursor, qint64* timeToRecheck);
    QVariantMap parametersWithObjectsAndKeys(const QVariantMap& parameters);

private:
    enum class CheckOutcome { Done, Failed };

    void runOnRemoteQueue(const std::function<void()>& block);
    CheckOutcome runRemoteSnapshotCheck(std::chrono::seconds* recheckDelay);
    CheckOutcome loadRemoteSnapshot();
    bool catchUpWithCurrentCursor(qint32* cursor);
    // Applies the list to the snapshot and answers it as read there (QVMovesMadeAhead).
    QVariantList applyRemoteUpdates(const QVariantList& updates);
    void replaceRemoteSnapshot(std::unique_ptr<DirSnapshot> snapshot);
    void armNextCheck(std::chrono::seconds delay);

    const std::shared_ptr<QSSServer> m_server;
    QVNetworkJSONRequestManager& m_requests;
    const bool m_backupMode;
    Host& m_host;
    const void* const m_noticeSender;

    std::unique_ptr<DirSnapshot> m_remoteSnapshot; // touched on m_queue only
    std::atomic<bool> m_hasRemoteSnapshot{false};
    std::atomic<qint32> m_lastUpdateCursor{0};
    std::mutex m_checkMutex; // one check at a time; taken before the queue
    std::atomic<bool> m_checkChainArmed{false};
    std::unique_ptr<platform::DispatchQueue> m_queue;
};
