#pragma once

#include <QString>

#include <functional>

// What the preferences window asks of the rest of the application and of the
// services when it saves. Every call returns at once: the work goes to the
// bus or to a worker, never keeping the window waiting on a service.
class QVPreferencesServices {
public:
    virtual ~QVPreferencesServices() = default;

    // Passes the debug switch to the services that run.
    virtual void setDebugLog(bool on) = 0;
    // A service reads its settings only when it starts: one that runs is
    // closed, and the next call starts it with the saved settings.
    virtual void restartBackup() = 0;
    virtual void restartSync() = 0;
    // Sends the backup settings to the account's server.
    virtual void registerBackupInfo() = 0;
    // Asks the service named by `which` ("cloud" or "space") to drop its cached remote snapshot.
    virtual void rebuildCache(const QString& which) = 0;
    // The cloud schedule was turned off: the scheduler's pause of the backup
    // is lifted (a pause the user made stays).
    virtual void resumeBackup() = 0;
    // The report settings changed: the report timer starts or stops by them.
    virtual void updateNotificationTimer() = 0;
    // The file-space cache: its limit in megabytes, the bytes it takes, and
    // emptying it. `done` runs on the main thread with the bytes it takes.
    virtual void setSpaceCacheLimit(qint64 megabytes) = 0;
    virtual void spaceCacheSize(std::function<void(quint64 bytes)> done) = 0;
    virtual void cleanSpaceCache(std::function<void(quint64 bytes)> done) = 0;
};
