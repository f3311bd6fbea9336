#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QVSyncOperation;

// Work that failed goes again later, without a restart: a failed operation
// that no other one contains (a folder pass, a download of the change list,
// a rename ...) is scheduled again as a fresh copy after a pause, which
// doubles while the failures go on (up to kLongestPause) and starts short
// again once any work succeeds; so what failed while the server could not be
// reached goes soon after it answers again. A failure that is not the
// network's (the server answered with an error, the disk refused) is tried
// kOtherFailureTries times; cancelled work, files the server refused for
// good and what the engine itself found wrong (a source that is gone) are
// not repeated. One copy per item waits at a time.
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
        std::function<void(const std::shared_ptr<QVSyncOperation>& operation)> schedule;
        std::function<void(std::chrono::milliseconds pause, std::function<void()> block)> after;
    };

    explicit FailedWorkRetry(Dependencies dependencies);

    void operationSucceeded(const QVSyncOperation& operation);
    // `network`: the server could not be reached (isNetworkFailure).
    void operationFailed(const QVSyncOperation& operation, bool network);
    // The pause the next retry waits.
    std::chrono::milliseconds pause() const;
    // The work waiting for its retry (pending work, as the engine's queued work is).
    std::vector<std::shared_ptr<QVSyncOperation>> waiting() const;

    // Whether the failure tells of a server that could not be reached.
    static bool isNetworkFailure(const QVSyncOperation& operation);

private:
    void retryDue();

    Dependencies m_dependencies;
    mutable QMutex m_mutex;
    QHash<QString, std::shared_ptr<QVSyncOperation>> m_waiting;   // by item
    QHash<QString, int> m_otherFailures;                           // by item
    std::chrono::milliseconds m_pause = kFirstPause;
    bool m_retryDue = false;
};
