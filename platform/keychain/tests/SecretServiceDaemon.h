#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace platform::testing {

// A real Secret Service for the keychain tests: gnome-keyring-daemon started
// on the test's private session bus with a fresh keyring folder, unlocked by
// a password fed on its standard input, and stopped again at the end.
class SecretServiceDaemon {
public:
    SecretServiceDaemon() = default;
    ~SecretServiceDaemon();

    static QString program();   // empty when gnome-keyring-daemon is not installed
    // Empty on success, else what went wrong.
    QString start();
    void stop();

private:
    QTemporaryDir m_home;
    QProcess m_process;
};

} // namespace platform::testing
