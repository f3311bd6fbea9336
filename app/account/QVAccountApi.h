#pragma once

#include "app/account/QVAccountTimings.h"
#include "app/coordinator/AccountLevelSteps.h"
#include "app/coordinator/QVShareNeoFunctions.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QVAccountApiManagers;
class QVAccountInfoRequests;
class QVCloudStatusPoll;
class QVDelayedCalls;
class QVDeviceRegistration;
class QVNeoAppDelegate;
class QVNetworkTransport;
class QVRemoteTaskExecutor;
class QVRemoteTaskList;
class QVRemoteTaskServices;
class QVServerJobs;
class QVSharedNeoData;

// The account side of the service API for the main application: the request
// managers, the cloud-status poll, the account information and used size,
// the device's presence and registrations, the task list with its executor,
// and the server jobs: the tray application's AccountLevelSteps. Its
// delegate calls setupApiManagers() and checkCloudStatus() at launch and the
// level steps from the start-up machine:
//
//     level 3  retrieveClientAccountInfo()
//     level 5  checkDevicePresence()
//     level 7  registerAccessAndUpdate(), scheduleBackupInfoRegistration()
//     level 8  retrieveUsedSizeInfo()
//     level 9  retrieveTaskList()
//
// The parts exist once the level machine is known: given at construction or
// later through attach() (the tray application's delegate makes the machine
// after it was handed its steps); until then the steps only log. Destroying
// it cancels its pending retries and polls and waits for those running;
// destroy it before the machine.
class QVAccountApi : public AccountLevelSteps {
public:
    struct Dependencies {
        // The level machine; none: attach() follows.
        QVNeoAppDelegate* machine = nullptr;
        QVSharedNeoData* data = nullptr;
        QVShareNeoFunctions::PasswordReader readPassword = QVShareNeoFunctions::keychainReader();
        // Null: libcurl.
        std::shared_ptr<QVNetworkTransport> transport;
        QVRemoteTaskServices* services = nullptr;
        // The account panel shows the new account figures.
        std::function<void()> accountInfoUpdated;
        QVAccountTimings timings;
        // Where task path lists may point: the user's home and mount folders when empty.
        QString home;
        QStringList mountFolders;
        QString applicationSupport;
        QString preferences;
    };

    explicit QVAccountApi(Dependencies dependencies);
    ~QVAccountApi() override;
    QVAccountApi(const QVAccountApi&) = delete;
    QVAccountApi& operator=(const QVAccountApi&) = delete;

    // Builds the parts on the level machine (once).
    void attach(QVNeoAppDelegate& machine);
    bool isAttached() const { return m_managers != nullptr; }
    // Cancels the pending retries and polls and the requests in flight, and
    // waits for the work that runs; later calls send nothing that repeats.
    void stop();

    void setupApiManagers() override;
    // Starts the cloud-status poll on a worker thread (once).
    void checkCloudStatus() override;
    void retrieveClientAccountInfo() override;
    void checkDevicePresence() override;
    void registerAccessAndUpdate() override;
    void scheduleBackupInfoRegistration() override;
    // After the backup preferences are saved: one registration, no new repetition.
    void _registerBackupInfo();
    void retrieveUsedSizeInfo() override;
    void refreshUsedSizeInfo() override;
    void retrieveTaskList() override;

    QVAccountApiManagers& managers() { return *m_managers; }
    QVAccountInfoRequests& accountInfo() { return *m_accountInfo; }
    QVCloudStatusPoll& cloudStatus() { return *m_cloudStatus; }
    QVDeviceRegistration& registration() { return *m_registration; }
    QVServerJobs& jobs() { return *m_jobs; }
    QVRemoteTaskExecutor& executor() { return *m_executor; }
    QVDelayedCalls& delayedCalls() { return *m_delayed; }

private:
    // Runs `step` once attached; before that the step is only logged.
    void whenAttached(const char* name, const std::function<void()>& step);

    Dependencies m_deps;
    std::atomic<bool> m_cloudStatusStarted{false};
    // Declared first so it is destroyed last: pending calls reach the parts below.
    std::unique_ptr<QVDelayedCalls> m_delayed;
    std::unique_ptr<QVAccountInfoRequests> m_accountInfo;
    std::unique_ptr<QVAccountApiManagers> m_managers;
    std::unique_ptr<QVCloudStatusPoll> m_cloudStatus;
    std::unique_ptr<QVDeviceRegistration> m_registration;
    std::unique_ptr<QVServerJobs> m_jobs;
    std::unique_ptr<QVRemoteTaskExecutor> m_executor;
    std::unique_ptr<QVRemoteTaskList> m_taskList;
};
