/*
 * Runs a dbus-daemon under a generated system-type configuration, hands out connections to it, and
 * records the clone signals that arrive on one of them. The constructor writes the configuration,
 * starts the daemon and reads the address it prints; a step that fails leaves the address empty,
 * which isRunning() reports. Signals are recorded only while the event loop runs: waitFor() runs
 * it, hasReceived() just looks at what has come so far.
 */
#include "clone/service/tests/SystemLikeBus.h"

#include "interfaces/CloneServiceContract.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDeadlineTimer>
#include <QFile>

namespace qvclone::service::test {

namespace {

// Applies separately to the daemon's start, to the wait for its address and to its end after
// terminate().
constexpr int kStartLimitMs = 10000;

QString configText(const std::string& folder)
{
    // In D-Bus policy a later matching rule overrides an earlier one, and user policies apply
    // after the default ones. So the root policy and the included service policy can open what the
    // default denies. Passing both values to one arg() call replaces %1 and %2 in a single pass,
    // so a "%2" inside the folder name stays as it is.
    return QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%1/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
  </policy>
  <policy user="root">
    <allow own="org.freedesktop.PolicyKit1"/>
    <allow send_destination="org.freedesktop.PolicyKit1"/>
  </policy>
  <include>%2</include>
</busconfig>
)")
        .arg(QString::fromStdString(folder), QStringLiteral(QV_MIRRORHOST_BUS_POLICY));
}

} // namespace

SystemLikeBus::SystemLikeBus(const std::string& folder)
{
    const QString config = QString::fromStdString(folder) + QStringLiteral("/system-like-bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(configText(folder).toUtf8()) < 0)
        return;
    // Closing flushes the buffered text, which has to be on disk before the daemon reads it.
    file.close();
    // With --nofork the daemon stays this QProcess's own child, so terminate() and kill() reach
    // it. The address goes to descriptor 1, the output read below.
    daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                  QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(kStartLimitMs))
        return;
    QDeadlineTimer deadline(kStartLimitMs);
    // Output can arrive in pieces, so the loop goes on until a whole line is there.
    while (!daemon_.canReadLine() && !deadline.hasExpired())
        daemon_.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

SystemLikeBus::~SystemLikeBus()
{
    if (daemon_.state() == QProcess::NotRunning)
        return;
    daemon_.terminate();
    // Asks first and kills only when the limit has passed. The last wait collects a killed daemon
    // and returns at once if it has already ended.
    if (!daemon_.waitForFinished(kStartLimitMs))
        daemon_.kill();
    daemon_.waitForFinished();
}

QDBusConnection SystemLikeBus::connect(const QString& name) const
{
    // A name already in use yields the existing connection, so callers need a new name to get one
    // of their own.
    return QDBusConnection::connectToBus(address_, name);
}

CloneSignalRecorder::CloneSignalRecorder(QDBusConnection connection)
{
    // The empty service name accepts these signals from any sender. A slot that takes a
    // QDBusMessage gets the whole message whatever the signal's arguments are, so one slot serves
    // them all.
    for (const QString& name : {kCloneStartedSignal, kCloneStoppedSignal, kCloneFailedSignal, kCloneProgressSignal,
             kCloneFormatCompleteSignal, kCloneCompletedSignal})
        connection.connect(QString(), kCloneServicePath, kCloneServiceInterface, name, this,
            SLOT(record(QDBusMessage)));
}

void CloneSignalRecorder::record(const QDBusMessage& message)
{
    QVariantMap map;
    // The map arrives still marshalled and is unpacked by the cast. A signal without arguments is
    // recorded with an empty map.
    if (!message.arguments().isEmpty())
        map = qdbus_cast<QVariantMap>(message.arguments().constFirst());
    received.emplace_back(message.member(), map);
}

bool CloneSignalRecorder::hasReceived(const QString& name) const
{
    for (const auto& [member, map] : received) {
        if (member == name)
            return true;
    }
    return false;
}

// Signals that came earlier count too, and the first of that name is returned: after two progress
// signals it gives the older one. A limit of 0 has expired at once and finds nothing.
std::optional<QVariantMap> CloneSignalRecorder::waitFor(const QString& name, int limitMs)
{
    QDeadlineTimer deadline(limitMs);
    while (!deadline.hasExpired()) {
        for (const auto& [member, map] : received) {
            if (member == name)
                return map;
        }
        // record() may add to the vector during this call, so no reference into it is held across
        // it.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return std::nullopt;
}

} // namespace qvclone::service::test
