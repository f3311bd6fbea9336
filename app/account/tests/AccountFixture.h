#pragma once

#include "app/account/QVAccountApi.h"
#include "app/account/QVRemoteTaskServices.h"
#include "app/account/tests/ScriptedAccountService.h"
#include "app/coordinator/QVNeoAppDelegate.h"
#include "app/coordinator/Reachability.h"

#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QMutex>

#include <atomic>
#include <functional>
#include <memory>

// The backup and sync services as the tasks see them, recording each call.
class FakeTaskServices : public QVRemoteTaskServices {
public:
    void closeBackupClient() override { record(QStringLiteral("closeBackupClient")); }
    void closeSyncClient() override { record(QStringLiteral("closeSyncClient")); }
    void setBackupPaths(const QStringList& paths) override;
    void setExcludedPaths(const QStringList& paths) override;
    void excludeBackupPath(const QString& path) override;
    std::optional<QVariantMap> getBackupStatus() override { return status; }
    std::optional<QVariantList> startFixVersionZeroProcedure() override { return fixList; }
    std::optional<QString> lastBackupDate() override { return historyLastBackup; }

    QStringList calls() const;
    QStringList backupPaths() const;
    QStringList excludedPaths() const;
    // What excludeBackupPath() added, in order.
    QStringList addedExclusions() const;

    std::optional<QVariantMap> status;
    std::optional<QVariantList> fixList;
    std::optional<QString> historyLastBackup;

private:
    void record(const QString& call);
    mutable QMutex m_mutex;
    QStringList m_calls;
    QStringList m_backupPaths;
    QStringList m_excludedPaths;
    QStringList m_addedExclusions;
};

// The level steps the account side owns, handed on to it; the windows' steps do nothing.
class AccountLevelActions : public StartupLevelActions {
public:
    QVAccountApi* api = nullptr;
    QVNeoAppDelegate* machine = nullptr;
    void welcomeProcedureForLevel(int) override {}
    void allocMenuBar() override;
    void retrieveClientAccountInfo() override { api->retrieveClientAccountInfo(); }
    void checkDevicePresence() override { api->checkDevicePresence(); }
    void registerAccessAndUpdate() override { api->registerAccessAndUpdate(); }
    void scheduleBackupInfoRegistration() override { api->scheduleBackupInfoRegistration(); }
    void retrieveUsedSizeInfo() override { api->retrieveUsedSizeInfo(); }
    void retrieveTaskList() override { api->retrieveTaskList(); }
    void attachCloneDaemon() override {}
    void updateCloudStatus(bool, CloudStatus) override {}
    void closeServiceConnections() override { ++closedConnections; }
    void watchRestoreApp() override {}
    std::atomic<int> closedConnections{0};
};

// A signed-in device (user "tester", a stored token unless a test removes
// it) with the level machine online, the account side talking to a scripted
// service, and the keychain holding the user's password.
class AccountFixture : public ::testing::Test {
protected:
    static constexpr int kWaitMs = 60000;
    static inline const QString kUser = QStringLiteral("tester");
    static inline const QString kPassword = QStringLiteral("pa55-word&=secret");
    static inline const QString kToken = QStringLiteral("tok-123-stored");
    static inline const QString kDevice = QStringLiteral("0A1B2C3D-0000-1111-2222-333344445555");

    void SetUp() override;
    void TearDown() override;

    // Makes the account side (after the test has set up settings and service scripts).
    void makeApi(const std::function<void(QVAccountApi::Dependencies&)>& adjust = {});
    // The network is there; while the cloud is not known to be on, the
    // machine runs no levels by itself.
    void goOnline(CloudStatus status = kCloudConnecting);
    void setBackupSettings(const QVariantMap& settings);
    QVariantMap settings() const;
    QVariantMap backupSettings() const;
    bool waitFor(const std::function<bool()>& condition) const;
    bool waitForLevel(int level) const;

    platform::testing::TemporaryHome home;
    QVSharedNeoData data;
    ScriptedAccountService service;
    FakeTaskServices services;
    AccountLevelActions actions;
    std::atomic<quint32> flags{0};
    std::unique_ptr<QVNeoAppDelegate> machine;
    std::unique_ptr<Reachability> monitor;
    std::unique_ptr<QVAccountApi> api;
    // Which accounts the keychain was asked about.
    std::shared_ptr<QStringList> keychainQueries = std::make_shared<QStringList>();
};
