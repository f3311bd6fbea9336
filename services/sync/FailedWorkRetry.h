#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QVSyncOperation;

namespace platform {
class BlockOperation;
class Operation;
}

// Work that failed goes again later, without a restart: a failed operation
// that no other one contains (a folder pass, a download of the change list,
// a rename ...) is queued again at once as a fresh copy in its place, and
// the copy starts after a pause, which doubles while the failures go on (up
// to kLongestPause) and starts short again once any work succeeds; so what
// failed while the server could not be reached goes soon after it answers
// again. Waiting in the engine's queue, the copy keeps the failed work's
// turn: what waited for the failed operation waits for the copy, and work
// made later on the same paths (an addition under a folder's new name, the
// delete of a renamed item) queues behind it, so a rename made during an
// outage still goes first once the server is back.
//
// A failure that is not the network's (the server answered with an error,
// the disk refused) is tried kOtherFailureTries times; cancelled work, files
// the server refused for good and what the engine itself found wrong (a
// source that is gone) are not repeated. One copy per item waits at a time.
//
// Thread-safe: operations end on the engine's threads; the pauses run
// through `after` (the service's main queue).
class FailedWorkRetry {
public:
    static constexpr std::chrono::milliseconds kFirstPause{std::chrono::seconds(5)};
    static constexpr std::chrono::milliseconds kLongestPause{std::chrono::seconds(60)};
    // About two minutes of pauses: a server that answers with errors for a while is waited out.
    static constexpr int kOtherFailureTries = 5;

    struct Dependencies {
        // Queues the copy in the place of the failed operation, to start once
        // the gate has finished (the engine's scheduleInPlaceOf). Called
        // while the failed operation ends; a copy already queued is passed
        // again when another failure of its item comes before it starts.
        std::function<void(const std::shared_ptr<QVSyncOperation>& copy, const QVSyncOperation& failed,
                           const std::shared_ptr<platform::Operation>& gate)>
            schedule;
        std::function<void(std::chrono::milliseconds pause, std::function<void()> block)> after;
    };

    explicit FailedWorkRetry(Dependencies dependencies);

    void operationSucceeded(const QVSyncOperation& operation);
    // `network`: the server could not be reached (isNetworkFailure).
    void operationFailed(const QVSyncOperation& operation, bool network);
    // The pause the next retry waits.
    std::chrono::milliseconds pause() const;

    // Whether the failure tells of a server that could not be reached.
    static bool isNetworkFailure(const QVSyncOperation& operation);

private:
    struct Retry {
        std::shared_ptr<QVSyncOperation> copy;
        std::shared_ptr<platform::Operation> gate;
        // Set when the copy opens a round: the pause until its gate opens.
        std::optional<std::chrono::milliseconds> roundPause;
    };

    // The copy that goes again for the failed operation (one already waiting
    // for its item, when there is one); no copy when it does not go again.
    Retry retryOf(const QVSyncOperation& operation, bool network);
    void retryDue();

    Dependencies m_dependencies;
    mutable QMutex m_mutex;
    // The round of copies waiting for the next pause to end, and what they wait for; guarded by m_mutex.
    std::shared_ptr<platform::BlockOperation> m_gate;
    QHash<QString, std::shared_ptr<QVSyncOperation>> m_waiting;   // by item
    QHash<QString, int> m_otherFailures;                           // by item
    std::chrono::milliseconds m_pause = kFirstPause;
};
