/*
 * Prepares and clears away the surroundings of a test that talks to the real backup service. The
 * suite's server starts once; SetUp then logs in, writes the account and the server's address to
 * the settings and hands the server's CA file to the bus. The order matters because the bus starts
 * the service at its first call, and the service has to find these settings. TearDown closes the
 * service before the saved settings return.
 */
#include "app/backup/tests/BackupServiceSession.h"

#include "services/backup/tests/ServiceBusReplies.h"

#include <QTest>

namespace {

constexpr int kCloseLimitMs = 20000;
// The pause between passes: longer than any test, so one pass is all.
constexpr int kPassPauseSeconds = 900;

// Services started by the bus trust the test CA through this variable.
const QString kExtraCAFileVariable = QStringLiteral("QV_EXTRA_CA_FILE");

bool trustInActivatedServices(const QString& caFile)
{
    return servicebus::passToActivatedServices(kExtraCAFileVariable, caFile);
}

} // namespace

void BackupServiceSession::SetUpTestSuite() { s_server.start(); }

void BackupServiceSession::TearDownTestSuite()
{
    // Withdraws the CA file before its server goes away.
    trustInActivatedServices(QString());
    s_server.stop();
}

QVariantMap BackupServiceSession::backupSettings(const QString& serverUrl) const
{
    return {{QStringLiteral("qBackupDUrl"), serverUrl}, {QStringLiteral("loopPathsInDevices"), false},
            {QStringLiteral("baseTime"), kPassPauseSeconds}};
}

void BackupServiceSession::SetUp()
{
    ASSERT_TRUE(s_server.error().isEmpty()) << qPrintable(s_server.error());
    // A service that already runs was not started with this test's settings.
    ASSERT_FALSE(servicebus::serviceRuns()) << "another test holds the service";
    ASSERT_TRUE(m_folder.isValid());
    // Saved before the update below, or the restore would bring back the test's values.
    m_savedDomain.save();
    const auto reply = s_server->client().postForm("api/1/client_account_info",
        {{"username", s_server->userName().toStdString()}, {"password", s_server->password().toStdString()}});
    const QString token = reply.json().value(QStringLiteral("authentication_token")).toString();
    // A failed login shows up as a missing token, so the reply's body is printed.
    ASSERT_FALSE(token.isEmpty()) << reply.body;
    const QString url = s_server->baseUrl().toString();
    const QVariantMap account{{QStringLiteral("Quarn Token"), token},
                              {QStringLiteral("Quarn Username"), s_server->userName()},
                              {QStringLiteral("uuid"), deviceName()}};
    ASSERT_TRUE(m_domain.update([&](QVariantMap& domain) {
        domain.insert(QStringLiteral("VaskAPIURL"), url);
        domain.insert(QStringLiteral("QuarnVask Account Info"), account);
        domain.insert(QStringLiteral("QBackupD"), backupSettings(url));
    }));
    ASSERT_TRUE(trustInActivatedServices(s_server->caFile()));
}

void BackupServiceSession::TearDown()
{
    if (servicebus::serviceRuns()) {
        beforeServiceCloses();
        m_service->close();
        // The service must be gone before the settings change back under it.
        EXPECT_TRUE(QTest::qWaitFor([] { return !servicebus::serviceRuns(); }, kCloseLimitMs));
    }
    m_savedDomain.restore();
}
