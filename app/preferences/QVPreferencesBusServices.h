#pragma once

#include "app/preferences/QVPreferencesServices.h"

#include <functional>
#include <memory>

class QBackupXPCClient;
class QNeoBackupDClient;
class QSNeoSpaceSharedConfig;
class QSyncXPCClient;

// The preferences' services as the tray application reaches them: the two
// services over the session bus (one-way calls from a worker thread, and only
// to a service whose name is owned, so a service that does not run is not
// started just to be closed), the change notices to every process of the
// user, and the application's own report timer and registration.
class QVPreferencesBusServices : public QVPreferencesServices {
public:
    struct Dependencies {
        std::shared_ptr<QBackupXPCClient> backup;
        std::shared_ptr<QSyncXPCClient> sync;
        // The application's backup client: forgets its session on a restart.
        QNeoBackupDClient* backupControl = nullptr;
        std::function<void()> registerBackupInfo;
        std::function<void()> updateNotificationTimer;
        // The file space's settings (made on first use); none leaves the cache alone.
        std::function<QSNeoSpaceSharedConfig*()> spaceConfig;
    };

    explicit QVPreferencesBusServices(Dependencies dependencies);

    void setDebugLog(bool on) override;
    void restartBackup() override;
    void restartSync() override;
    void registerBackupInfo() override;
    void rebuildCache(const QString& which) override;
    void resumeBackup() override;
    void updateNotificationTimer() override;
    void setSpaceCacheLimit(qint64 megabytes) override;
    void spaceCacheSize(std::function<void(quint64)> done) override;
    void cleanSpaceCache(std::function<void(quint64)> done) override;

private:
    Dependencies m_deps;
};
