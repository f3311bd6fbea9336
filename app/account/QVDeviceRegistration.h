#pragma once

#include "app/account/QVAccountTimings.h"

#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

class QVAccountApiManagers;
class QVDelayedCalls;
class QVNeoAppDelegate;

// Tells the service about this device: whether the account knows it (level
// 5), the access registration with the system's details (level 7) and the
// backup configuration (level 7, then every four hours and after each save of
// the backup preferences).
//
// Device presence goes as a POST with the credentials in its JSON body. Only
// an answer of 200 decides: present moves to level 7, anything else to 6. A
// failed exchange or another status keeps level 5 and asks again after a
// pause that doubles up to a limit, so a known device is never sent to the
// welcome flow by a bad connection. The backup-information repetition is one
// timer whatever the reruns of level 7.
class QVDeviceRegistration {
public:
    static inline const QString kDevicePresencePath = QStringLiteral("api/2/user_device_presence");
    static inline const QString kRegisterAccessPath = QStringLiteral("api/2/qss/register_access_and_update");
    static inline const QString kBackupStatusPath = QStringLiteral("api/2/backup_status");
    static constexpr double kDevicePresenceTimeout = 5.0;
    static constexpr double kRegisterAccessTimeout = 5.0;
    static inline const QString kBackupServiceName = QStringLiteral("qbackupd");

    struct Context {
        QVNeoAppDelegate* machine = nullptr;
        QVAccountApiManagers* managers = nullptr;
        QVDelayedCalls* delayed = nullptr;
        QVAccountTimings timings;
        // The computer's name for people; empty when the system gives none.
        std::function<QString()> computerName;
        std::function<QString()> systemVersion;
    };

    explicit QVDeviceRegistration(Context context);

    void checkDevicePresence();
    void registerAccessAndUpdate();
    // Registers now and, on the first call only, starts the repetition.
    void scheduleBackupInfoRegistration();
    // Sends the backup information once; true when the service answered 200.
    bool registerBackupInfo();

    // The form of the access registration and the JSON object of the backup
    // information, from the settings as they are now.
    QVariantMap accessRegistrationParameters() const;
    QVariantMap backupInfoBody() const;

    // The computer's pretty host name, else its host name.
    static QString localizedComputerName();

private:
    void retryDevicePresence();
    void repeatBackupInfoRegistration();

    Context m_context;
    std::atomic<bool> m_repetitionStarted{false};
    std::mutex m_presenceMutex;
    std::chrono::milliseconds m_presenceRetryDelay{0};
    bool m_presenceRetryPending = false;
};
