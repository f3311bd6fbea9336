/*
 * Brings up a keyring and a demo server for tests with the real backup service, and takes them
 * down again. start() comes first, because writeSettings() needs the running server's address. The
 * settings are saved before the tests write to them and are put back at the end. The destructor
 * stops the backup service while its server and settings are still in place.
 */
#include "app/tray/tests/DemoAccountSession.h"

#include "interfaces/QBackupServiceName.h"
#include "interfaces/QBackupXPCClient.h"
#include "services/restore/tests/RestoreEndToEndSupport.h"

#include <QTest>

namespace {

constexpr int kServiceExitLimitMs = 30000;

bool backupServiceRuns()
{
    return restoree2e::serviceRuns(kQBackupServiceName);
}

const QString kExtraCaVariable = QStringLiteral("QV_EXTRA_CA_FILE");

} // namespace

DemoAccountSession::DemoAccountSession() = default;

DemoAccountSession::~DemoAccountSession()
{
    stopBackupService();
    restoree2e::passToActivatedServices(kExtraCaVariable, QString());
    m_savedDomain.restore();
    m_server.stop();
}

bool DemoAccountSession::keyringInstalled()
{
    return !platform::testing::SecretServiceDaemon::program().isEmpty();
}

QString DemoAccountSession::start()
{
    // The bus hands its activation environment only to processes it starts later, so a service
    // that runs already would never see this session's CA file.
    if (backupServiceRuns())
        return QStringLiteral("another test holds the backup service");
    if (const QString failure = m_keyring.start(); !failure.isEmpty())
        return failure;
    m_savedDomain.save();
    devserver::testing::DevServerProcess::Options options;
    options.userName = kUserName;
    m_server.start(options);
    if (!m_server.error().isEmpty())
        return m_server.error();
    if (!restoree2e::passToActivatedServices(kExtraCaVariable, m_server->caFile()))
        return QStringLiteral("the bus refused the activation environment");
    return {};
}

bool DemoAccountSession::writeSettings(const QVariantMap& entries)
{
    const QString url = baseUrl().toString();
    return m_domain.update([&](QVariantMap& domain) {
        for (const char* key : {"VaskAPIURL", "VaskStatusURL", "VaskDevicePresenceURL"})
            domain.insert(QString::fromLatin1(key), url);
        // toMap() returns a copy, so the nested map is changed and inserted again; its other keys
        // stay.
        QVariantMap backup = domain.value(QStringLiteral("QBackupD")).toMap();
        backup.insert(QStringLiteral("qBackupDUrl"), url);
        backup.insert(QStringLiteral("loopPathsInDevices"), false);
        domain.insert(QStringLiteral("QBackupD"), backup);
        // The caller's entries go in last and win over the defaults. An entry named QBackupD
        // replaces the whole nested map, the server address above included.
        for (auto it = entries.begin(); it != entries.end(); ++it)
            domain.insert(it.key(), it.value());
    });
}

bool DemoAccountSession::stopBackupService()
{
    if (!backupServiceRuns())
        return true;
    QBackupXPCClient().close();
    return QTest::qWaitFor([] { return !backupServiceRuns(); }, kServiceExitLimitMs);
}
