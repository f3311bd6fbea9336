#include "restore/QNeoRestoreClient.h"

#include "interfaces/QRestoreServiceName.h"
#include "interfaces/QRestoreXPCClient.h"
#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/SavedSettingsDomain.h"
#include "platform/testsupport/ServiceBusPolling.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <csignal>

using namespace std::chrono_literals;

namespace {

bool serviceRuns()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(kQRestoreServiceName).value();
}

} // namespace

// The services' settings belong to the whole test bus: each test here puts
// them back as it found them.
class RestoreClientWithTheService : public ::testing::Test {
protected:
    void SetUp() override { m_saved.save(); }
    void TearDown() override { m_saved.restore(); }

    platform::SettingsDomain m_settings{platform::kQuarnDomain};
    platform::testing::SavedSettingsDomain m_saved{m_settings};
};

// The bus starts the service on the first call; when the service dies the
// next call starts it again, and the same client carries on.
TEST_F(RestoreClientWithTheService, AnswersAndCarriesOnAfterTheServiceIsKilled)
{
    // An address on this machine where nothing listens: the service answers without a server.
    m_settings.update([](QVariantMap& domain) {
        domain.insert(QStringLiteral("VaskAPIURL"), QStringLiteral("https://127.0.0.1:9"));
        domain.insert(QStringLiteral("QBackupD"), QVariantMap{{QStringLiteral("qBackupDUrl"), QStringLiteral("https://127.0.0.1:9")}});
    });
    QNeoRestoreClient client(std::make_shared<QRestoreXPCClient>(), {10s, 30s});
    ASSERT_TRUE(client.connect());
    EXPECT_TRUE(client.getBackupStatus());
    const std::optional<QString> cacheDir = client.cacheDir();
    ASSERT_TRUE(cacheDir);
    EXPECT_TRUE(cacheDir->endsWith("/Cache")) << qPrintable(*cacheDir);

    const uint pid = QDBusConnection::sessionBus().interface()->servicePid(kQRestoreServiceName).value();
    ASSERT_GT(pid, 0u);
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(platform::testing::pollUntil([] { return !serviceRuns(); }, 10s));

    EXPECT_TRUE(client.getBackupStatus());
    EXPECT_TRUE(client.isConnected());
    client.service().close();
    EXPECT_TRUE(platform::testing::pollUntil([] { return !serviceRuns(); }, 10s));
}
