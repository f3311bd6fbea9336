#pragma once

#include <QtGlobal>

// The cloud service's state as the application knows it.
using CloudStatus = qint32;
inline constexpr CloudStatus kCloudConnecting = -1;
inline constexpr CloudStatus kCloudOff = 0;
inline constexpr CloudStatus kCloudMaintenance = 1;
inline constexpr CloudStatus kCloudDisabled = 2;
inline constexpr CloudStatus kCloudOn = 4;

// The work of the start-up levels that lives outside the coordinator: the
// account calls, the panels and the welcome window. The coordinator calls
// these from its level executor (a worker thread) unless a line says the
// main thread; each returns once its work has started. A call whose answer
// moves the machine later does so through the delegate's
// setStartOperationLevel() followed by checkNetworkStatus().
class StartupLevelActions {
public:
    virtual ~StartupLevelActions() = default;

    // Every level, on the main thread, before the level's work: what the
    // welcome window shows for it (level 11 closes it).
    virtual void welcomeProcedureForLevel(int level) = 0;
    // Level 1, on the main thread: builds the panels once, then moves to 2.
    virtual void allocMenuBar() = 0;
    // Level 3: asks for the account information; a good answer moves to 4,
    // one carrying an error text calls accountInfoAnsweredWithError().
    virtual void retrieveClientAccountInfo() = 0;
    // Level 5: moves to 7 when the service knows this device, else to 6.
    virtual void checkDevicePresence() = 0;
    // Level 7: registers the device; HTTP 200 moves to 8, anything else to 101.
    virtual void registerAccessAndUpdate() = 0;
    // Level 7: starts the repeating registration of the backup information.
    // Called once per process, however often level 7 runs.
    virtual void scheduleBackupInfoRegistration() = 0;
    // Level 8: asks for the used space (retries by itself).
    virtual void retrieveUsedSizeInfo() = 0;
    // Level 9: starts the task-list poll (goes on by itself).
    virtual void retrieveTaskList() = 0;
    // Level 4, on a worker thread of its own that nobody waits for: the
    // clone status panel refreshes its start controls.
    virtual void attachCloneDaemon() = 0;
    // The account panel's view of the network and the cloud status.
    virtual void updateCloudStatus(bool online, CloudStatus status) = 0;
    // Closes the connections to the sync and backup services, so that they
    // start again with the new credentials.
    virtual void closeServiceConnections() = 0;
    // After a re-authentication restart: watch the restore application again.
    virtual void watchRestoreApp() = 0;
};
