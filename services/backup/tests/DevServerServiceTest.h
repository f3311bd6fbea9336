#pragma once

#include "services/backup/tests/ServiceBusReplies.h"

#include "devserver/testsupport/SuiteServer.h"
#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/SavedSettingsDomain.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QTemporaryDir>

// For tests that start the service program on the test bus against one devserver
// of the suite: the services the bus starts trust the server's CA while the suite
// runs, and each test leaves the settings as it found them (a service started on
// an existing domain behaves differently from a first start). Each test has a
// folder of its own to back up.
template <typename Param>
class DevServerServiceTest : public ::testing::TestWithParam<Param> {
protected:
    static void SetUpTestSuite() { s_server.start(); }
    static void TearDownTestSuite()
    {
        // An empty value trusts no extra CA: services started later by this bus
        // do not keep trusting a test CA that is gone.
        servicebus::passToActivatedServices(kExtraCAFileVariable, QString());
        s_server.stop();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_server.error().isEmpty()) << qPrintable(s_server.error());
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the test needs a session bus";
        ASSERT_FALSE(servicebus::serviceRuns()) << "another test holds the service";
        ASSERT_TRUE(m_folder.isValid());
        m_savedDomain.save();
        ASSERT_TRUE(servicebus::passToActivatedServices(kExtraCAFileVariable, s_server->caFile()));
    }

    void TearDown() override { m_savedDomain.restore(); }

    // The extra CA the service's connections trust: devserver's test CA.
    static inline const QString kExtraCAFileVariable = QStringLiteral("QV_EXTRA_CA_FILE");
    static inline devserver::testing::SuiteServer s_server;
    platform::SettingsDomain m_domain{platform::kQuarnDomain};
    // The folder the test backs up.
    QTemporaryDir m_folder;

private:
    platform::testing::SavedSettingsDomain m_savedDomain{m_domain};
};
