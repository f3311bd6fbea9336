#pragma once

#include "devserver/testsupport/SuiteServer.h"
#include "platform/keychain/tests/SecretServiceDaemon.h"
#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/SavedSettingsDomain.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

// A keyring on the test bus, the stand-in service with a demo account, and
// this session's settings pointing every host of the application at it, for
// tests that run the tray
// application against the real backup service on the test bus. The services
// the bus starts read the session's own home and environment, so the
// settings go there (and are put back afterwards) and the stand-in's CA is
// added to the bus's activation environment.
class DemoAccountSession {
public:
    static inline const QString kUserName = QStringLiteral("demo");

    DemoAccountSession();
    ~DemoAccountSession();
    DemoAccountSession(const DemoAccountSession&) = delete;
    DemoAccountSession& operator=(const DemoAccountSession&) = delete;

    // Whether a keyring can be started (gnome-keyring-daemon is installed).
    static bool keyringInstalled();
    // Starts the keyring and the service. Empty on success, else what went wrong.
    QString start();

    devserver::testing::DevServerProcess& server() const { return *m_server; }
    QUrl baseUrl() const { return m_server->baseUrl(); }
    QString password() const { return m_server->password(); }
    // Writes the hosts (and the given entries) into the application's settings.
    bool writeSettings(const QVariantMap& entries = {});
    // Closes the backup service when it runs, and waits until it has gone.
    static bool stopBackupService();

private:
    platform::testing::SecretServiceDaemon m_keyring;
    devserver::testing::SuiteServer m_server;
    platform::SettingsDomain m_domain{platform::kQuarnDomain};
    platform::testing::SavedSettingsDomain m_savedDomain{m_domain};
};
