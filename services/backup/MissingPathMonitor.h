#pragma once

#include "platform/dispatch/DispatchQueue.h"

#include <QDateTime>
#include <QMutex>

#include <atomic>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>

// Watches the backed-up paths for disappearance: a set on an unplugged disk,
// a network share that went away, a folder moved or deleted. A path missing
// for longer than a minute is reported once (to the user and to the service
// API); a missing path that exists again is handed back to the backup pass
// and reported as online.
//
// Runs every 5 seconds on its own serial queue; the reports go out on the
// global queue, so neither a slow server nor a backup hand-off holds up
// other work of the service.
class MissingPathMonitor {
public:
    static constexpr std::chrono::milliseconds kInterval{5000};
    // How long a path may be missing before it is reported (strictly longer).
    static constexpr std::chrono::seconds kTimeBeforeNotify{60};

    static inline const QString kNotFoundTitle = QStringLiteral("Backupped Path not found");
    static inline const QString kOnlineTitle = QStringLiteral("Backupped path online");
    static inline const QString kNotFoundRequestPath = QStringLiteral("api/2/notifications");
    static inline const QString kOnlineRequestPath = QStringLiteral("api/2/notifications_online");

    struct Dependencies {
        std::function<QStringList()> backuppedPaths;
        std::function<bool(const QString& path)> exists;
        std::function<QDateTime()> now;
        // Hands a path that came back to the backup pass.
        std::function<void(const QString& path)> runBackupPass;
        // Shows a desktop notification.
        std::function<void(const QString& title, const QString& text)> notifyUser;
        // POSTs {"paths": paths} with the account's credentials to the request path.
        std::function<void(const QString& requestPath, const QStringList& paths)> post;
    };

    explicit MissingPathMonitor(Dependencies dependencies);
    ~MissingPathMonitor();

    // Runs the first check now (on the monitor's queue) and every interval after.
    void start();

    // One run of the monitor, on the calling thread (tests call it directly).
    void checkBackuppedPathsExistence();
    // The paths currently known to be missing, with their entries.
    QVariantMap notFoundBackuppedPaths() const;

private:
    void scheduleNext();
    void postInBackground(const QString& requestPath, const QStringList& paths);

    Dependencies m_dependencies;
    mutable QMutex m_mutex;
    QVariantMap m_notFoundBackuppedPaths;   // guarded by m_mutex
    std::atomic<bool> m_stopped{false};
    // Last, so that it goes first: its destruction waits for a run in progress.
    platform::DispatchQueue m_queue{QStringLiteral("com.veltranic.qbackupd-missingpaths")};
};
