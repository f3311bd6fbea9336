/*
 * Starts gnome-keyring-daemon as a child process with its folders redirected into a temporary one,
 * and reports it ready once its name is on the session bus. start() gives up with a message at the
 * first step that fails; stop(), which the destructor also calls, ends the process.
 */
#include "platform/keychain/tests/SecretServiceDaemon.h"

#include "platform/bus/tests/EventLoopWait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace platform::testing {

namespace {

const QString kSecretsName = QStringLiteral("org.freedesktop.secrets");
// The keyring is new, so this password creates and unlocks it.
const QByteArray kKeyringPassword = "test-keyring-password";
constexpr int kStopWaitMs = 5000;

// Needs a connected bus, which start() checks first. It is used twice: to refuse a bus that is
// already served, and to poll for the new daemon.
bool secretServiceRuns()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(kSecretsName).value();
}

} // namespace

SecretServiceDaemon::~SecretServiceDaemon()
{
    stop();
}

QString SecretServiceDaemon::program()
{
    return QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
}

QString SecretServiceDaemon::start()
{
    if (!QDBusConnection::sessionBus().isConnected())
        return QStringLiteral("no session bus");
    // Never take over a keyring that already serves this bus (a desktop's
    // own): these tests belong on the private bus that scripts/test runs.
    if (secretServiceRuns())
        return QStringLiteral("a Secret Service already runs on this bus; run the tests through scripts/test");
    if (!m_home.isValid())
        return QStringLiteral("no temporary folder");

    const QString runtime = m_home.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    // A runtime directory has to be accessible to its owner alone (mode 0700).
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Starts from the inherited environment so that the daemon still finds the same session bus;
    // just the folders are replaced.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    // In the foreground the daemon stays the child that m_process watches, so stop() reaches the
    // right process.
    m_process.start(program(), {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                QStringLiteral("--components=secrets")});
    if (!m_process.waitForStarted())
        return QStringLiteral("gnome-keyring-daemon did not start: ") + m_process.errorString();
    m_process.write(kKeyringPassword);
    // The end of input tells the daemon that the password is complete.
    m_process.closeWriteChannel();
    // A started process does not serve requests yet; the registered name shows that it does.
    if (!waitUntil(secretServiceRuns))
        return QStringLiteral("gnome-keyring-daemon never appeared on the bus");
    return {};
}

// Does nothing when the process is not running, so an explicit call followed by the destructor is
// fine. The kill after the first wait keeps a hanging daemon from outliving the tests.
void SecretServiceDaemon::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(kStopWaitMs)) {
        m_process.kill();
        m_process.waitForFinished(kStopWaitMs);
    }
}

} // namespace platform::testing
