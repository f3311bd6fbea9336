#pragma once

#include "app/menu/BackupControl.h"
#include "interfaces/BackupContract.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/dispatch/DispatchQueue.h"

#include <QMutex>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QBackupXPCClient;

// The application's one client of the backup service. Every call runs off
// the UI thread or is asynchronous on the bus, and each answer comes back on
// the main thread within the time limit; a service that does not answer in
// time gives "no answer" (std::nullopt), never a made-up status. The
// backed-up paths are cached and follow the service's path announcements.
class QNeoBackupDClient : public QObject, public BackupControl {
    Q_OBJECT
public:
    static constexpr int kCallTimeoutMs = 3000;
    static inline const QString kQBackupRUverPathAdded = backupcontract::kPathAddedNotification;
    static inline const QString kQBackupRUverPathRemoved = backupcontract::kPathRemovedNotification;

    using PausedHandler = std::function<void(std::optional<bool> paused)>;

    // `service` is shared with the rest of the application.
    explicit QNeoBackupDClient(std::shared_ptr<QBackupXPCClient> service, QObject* parent = nullptr);
    ~QNeoBackupDClient() override;

    // Asks for the backed-up paths (once per session); connected when they arrive.
    void connect();
    bool isConnected() const;
    // Ends the service's process (it saves its settings) and forgets the session.
    void close();
    void invalidateSession();

    // The user's pause and resume: the service keeps the user's hold apart
    // from the scheduler's, the space limit's and maintenance's, so these
    // are sent whatever the service shows.
    void pause();
    void resume();
    // The scheduler's hold, lifted only by the scheduler's own resume.
    void pauseByScheduler();
    void resumeByScheduler();
    // A window's own hold (the preferences, the restore application).
    void holdForWindow(const QString& window, bool held) override;
    void requestMenuBarStatus(StatusHandler done) override { getBackupStatusforMenuBar(std::move(done)); }

    void getBackupStatus(StatusHandler done);
    void getBackupStatusforMenuBar(StatusHandler done);
    // True only for an explicit pause; none when the service did not answer.
    void isPaused(PausedHandler done);
    void preferredChunkSize(std::function<void(quint64 bytes)> done);

    // The status of the last answered status call.
    std::optional<QVariantMap> backupStatus() const;
    QVariantMap cachedSyncPaths() const;

    void onSyncPathAdded(const QString& path);
    void onSyncPathRemoved(const QString& path);

    // The paused rule: "qbackupdStatusPause" is paused, any other status is
    // not, and no status is unknown.
    static std::optional<bool> pausedFromStatus(const std::optional<QVariantMap>& status);

private:
    template <typename T>
    void callWithLimit(std::function<void(std::function<void(const T&)>)> call,
                       std::function<void(const std::optional<T>&)> done);
    void statusCall(bool menuBar, StatusHandler done);
    // A one-way call off the UI thread, after its log line; one-way calls
    // reach the service in the order they were made (a window's release
    // never overtakes its hold).
    void sendOneWay(const QByteArray& logLine, std::function<void(QBackupXPCClient&)> call);

    std::shared_ptr<QBackupXPCClient> m_service;
    platform::DispatchQueue m_oneWayCalls{QStringLiteral("backup service one-way calls")};
    mutable QMutex m_lock;
    bool m_connected = false;
    bool m_connecting = false;
    QVariantMap m_cachedSyncPaths;
    std::optional<QVariantMap> m_backupStatus;
    std::vector<platform::DistributedNotificationCenter::ObserverToken> m_observers;
};
