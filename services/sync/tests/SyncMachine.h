#pragma once

#include "interfaces/qsync_xpcProtocol.h"
#include "platform/bus/BusNames.h"
#include "platform/bus/tests/EventLoopWait.h"
#include "platform/settings/SettingsDomain.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>

#include <sys/types.h>

// One computer of an end-to-end test: its own home folder and its own
// private session bus (a dbus-daemon with the build's test configuration),
// on which the sync service program is started by activation with that home.
// The test talks to the service over that bus only, so two machines run two
// services side by side.
class SyncMachine {
public:
    static constexpr auto kStartLimit = std::chrono::seconds(30);

    // `settings` is the machine's main settings domain, written before its service starts.
    SyncMachine(const QString& name, const QString& caFile, const QVariantMap& settings) : m_name(name)
    {
        for (const char* folder : {".local/share", ".config", ".cache", ".local/state", "tmp"})
            QDir().mkpath(m_home.filePath(folder));
        writeSettings(settings);
        startBus(caFile);
    }

    ~SyncMachine()
    {
        if (m_connection.isConnected())
            stopService();
        QDBusConnection::disconnectFromBus(m_name);
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }

    QString error() const { return m_error; }
    QString serviceLog() const
    {
        QFile log(m_home.filePath("service.log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
    QString folder(const QString& relative) const { return m_home.filePath(relative); }

    // A one-way call.
    void send(const QString& method, const QVariantList& arguments = {})
    {
        QDBusMessage call = methodCall(method, arguments);
        call.setAutoStartService(true);
        m_connection.send(call);
    }
    // A call that waits for its answer (the service is started by it when needed).
    QDBusMessage call(const QString& method, const QVariantList& arguments = {})
    {
        return m_connection.call(methodCall(method, arguments), QDBus::Block, int(std::chrono::milliseconds(kStartLimit).count()));
    }
    QString menuBarStatus()
    {
        const QDBusMessage reply = call(QStringLiteral("getSyncStatusforMenuBar"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return qdbus_cast<QVariantMap>(reply.arguments().first()).value(QStringLiteral("status")).toString();
    }

    bool serviceRuns() const { return m_connection.interface()->isServiceRegistered(serviceName()).value(); }

    // The operations the service has not finished; -1 when it does not answer.
    qsizetype pendingCount()
    {
        const QDBusMessage reply = call(QStringLiteral("allPendingOperations"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return -1;
        return qdbus_cast<QVariantList>(reply.arguments().first()).size();
    }

    // The computer loses power: its service ends at once, whatever it was doing.
    bool killService()
    {
        const uint pid = servicePid();
        if (!pid || ::kill(pid_t(pid), SIGKILL) != 0)
            return false;
        return platform::testing::waitUntil([this] { return !serviceRuns(); }, kStartLimit);
    }

    // The computer is switched off: its service closes (or is ended when it
    // does not). The bus name goes before the process has let go of its
    // folder and its files: the computer is off once the process has ended.
    bool stopService()
    {
        if (!serviceRuns())
            return true;
        const uint pid = servicePid();
        send("close");
        if (platform::testing::waitUntil([&] { return !serviceRuns() && hasEnded(pid); }, kStartLimit))
            return true;
        if (pid)
            ::kill(pid_t(pid), SIGKILL);
        return false;
    }

private:
    // No process has the number any more, or only its exit status is left.
    static bool hasEnded(uint pid)
    {
        if (pid == 0)
            return true;
        QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return true;
        const QByteArray line = status.readAll();
        const qsizetype state = line.lastIndexOf(')') + 2;
        return state >= 2 && state < line.size() && line.at(state) == 'Z';
    }

    static QString serviceName() { return QString::fromLatin1(qsync_xpcProtocol::kBusName); }
    uint servicePid() const { return m_connection.interface()->servicePid(serviceName()).value(); }

    QDBusMessage methodCall(const QString& method, const QVariantList& arguments) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(serviceName(), platform::busnames::objectPath(serviceName()),
                                                              platform::busnames::interfaceName(serviceName()), method);
        message.setArguments(arguments);
        return message;
    }

    // The settings file lies in the machine's configuration folder, which the
    // settings domain takes from the environment when it is made.
    void writeSettings(const QVariantMap& settings)
    {
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(".config")));
        platform::SettingsDomain domain(platform::kQuarnDomain);
        if (!domain.update([&](QVariantMap& d) { d = settings; }))
            m_error = QStringLiteral("the settings of %1 cannot be written").arg(m_name);
        qputenv("XDG_CONFIG_HOME", saved);
    }

    void startBus(const QString& caFile)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(".local/share"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(".config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(".cache"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), m_home.filePath(".local/state"));
        environment.insert(QStringLiteral("TMPDIR"), m_home.filePath("tmp"));
        environment.insert(QStringLiteral("QV_EXTRA_CA_FILE"), caFile);
        m_daemon.setProcessEnvironment(environment);
        m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
        // What the service logs, for the test to show when it fails.
        m_daemon.setStandardErrorFile(m_home.filePath("service.log"));
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + qEnvironmentVariable("QV_BUILD_DIR") + "/test-session-bus.conf",
                        QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted() || !platform::testing::waitUntil([this] { return m_daemon.canReadLine(); }, kStartLimit)) {
            m_error = QStringLiteral("the bus of %1 did not start").arg(m_name);
            return;
        }
        const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        m_connection = QDBusConnection::connectToBus(address, m_name);
        if (!m_connection.isConnected())
            m_error = QStringLiteral("the bus of %1 cannot be reached at %2").arg(m_name, address);
    }

    QString m_name;
    QString m_error;
    QTemporaryDir m_home;
    QProcess m_daemon;
    QDBusConnection m_connection{QStringLiteral("unconnected")};
};
