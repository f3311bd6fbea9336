#pragma once

// The account side of start-up, as the tray application's delegate reaches
// it: the cloud-status poll and the account calls of levels 3, 5, 7, 8 and
// 9. The account API client implements it; each call returns once its work
// has started, and a step that moves the start-up machine does so through
// the coordinator (setStartOperationLevel() then checkNetworkStatus()).
class AccountLevelSteps {
public:
    virtual ~AccountLevelSteps() = default;

    // Once at launch, after the start-up configuration.
    virtual void setupApiManagers() = 0;
    // Starts the cloud-status poll, which goes on by itself.
    virtual void checkCloudStatus() = 0;
    virtual void retrieveClientAccountInfo() = 0;
    virtual void checkDevicePresence() = 0;
    virtual void registerAccessAndUpdate() = 0;
    virtual void scheduleBackupInfoRegistration() = 0;
    virtual void retrieveUsedSizeInfo() = 0;
    // The used size again soon, as a backup session has ended.
    virtual void refreshUsedSizeInfo() = 0;
    virtual void retrieveTaskList() = 0;
};
