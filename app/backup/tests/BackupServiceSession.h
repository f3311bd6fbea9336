#pragma once

#include "interfaces/QBackupXPCClient.h"

#include "devserver/testsupport/SuiteServer.h"
#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/SavedSettingsDomain.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

// For tests of the tray application's backup side over the real backup
// service: a devserver for the suite, a signed-in account in the settings
// with the service pointed at that server, and a folder of the test's own.
// The bus starts the service at the first call; the test's end closes it and
// puts the settings back as they were.
class BackupServiceSession : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    void SetUp() override;
    void TearDown() override;

    // The service's settings for this test: the server's address and one
    // pass, then only file system events; tests add their own keys.
    virtual QVariantMap backupSettings(const QString& serverUrl) const;
    // Runs while the service still runs, before it is closed.
    virtual void beforeServiceCloses() {}
    virtual QString deviceName() const = 0;

    static inline devserver::testing::SuiteServer s_server;
    platform::SettingsDomain m_domain{platform::kQuarnDomain};
    QTemporaryDir m_folder;
    std::shared_ptr<QBackupXPCClient> m_service = std::make_shared<QBackupXPCClient>();

private:
    platform::testing::SavedSettingsDomain m_savedDomain{m_domain};
};
