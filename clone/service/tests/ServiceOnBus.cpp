/*
 * Brings up the clone service inside the test process: a private bus, a fake polkit authority, one
 * connection for the service and one for the client, then the service, its bus object and a signal
 * recorder. Construction stops at the first failure and leaves the later members null, so
 * problem() has to be empty before the other methods are used. Calls leave through the client
 * connection and are answered on the same thread while the event loop runs.
 */
#include "clone/service/tests/ServiceOnBus.h"

#include "interfaces/CloneServiceContract.h"

#include <QCoreApplication>
#include <QDBusPendingCall>
#include <QDeadlineTimer>

namespace qvclone::service::test {

namespace {

// Qt keeps connections by name for the whole process, and a second connect under a known name
// returns the existing one. Two of these objects alive at once would therefore share connections.
const QString kServiceConnection = QStringLiteral("clone-service-under-test");
const QString kClientConnection = QStringLiteral("clone-client");
constexpr int kCallLimitMs = 60000;

} // namespace

// QDBusConnection has no default constructor, so both connections start under a name that was
// never connected, for which isConnected() is false.
ServiceOnBus::ServiceOnBus(const std::string& folder, VolumeSources volumes, QString helperExecutable)
    : bus_(folder)
    , serviceConnection_(QStringLiteral("unconnected"))
    , client_(QStringLiteral("unconnected"))
{
    if (!bus_.isRunning()) {
        problem_ = QStringLiteral("no dbus-daemon could be started");
        return;
    }
    polkit_ = std::make_unique<FakePolkitAuthority>(bus_.address());
    serviceConnection_ = bus_.connect(kServiceConnection);
    client_ = bus_.connect(kClientConnection);
    if (!polkit_->isRegistered() || !serviceConnection_.isConnected() || !client_.isConnected()) {
        problem_ = QStringLiteral("the fake polkit authority or the connections are not on the bus");
        return;
    }
    authority_ = std::make_unique<PolkitAuthority>(serviceConnection_);
    signalSink_ = std::make_unique<BusCloneSignals>(serviceConnection_);
    CloneTaskTools tools;
    tools.helperExecutable = std::move(helperExecutable);
    tools.mountBase = folder + "/mounts";
    // Records the command instead of running it and reports success with 0. It captures this, so
    // the service must not outlive the object.
    tools.runTool = [this](const std::string& program, const std::vector<std::string>& arguments) {
        std::vector<std::string> run{program};
        run.insert(run.end(), arguments.begin(), arguments.end());
        toolRuns.push_back(run);
        return 0;
    };
    service_ = std::make_unique<AQVCloneD>(VolumeList(BlockDevices(std::move(volumes))), tools, *signalSink_);
    object_ = std::make_unique<MirrorHostBusObject>(*service_, *authority_);
    // The object is registered before the name, so a client that sees the name can already reach
    // the object.
    if (!serviceConnection_.registerVirtualObject(kCloneServicePath, object_.get())
        || !serviceConnection_.registerService(kCloneServiceName)) {
        problem_ = QStringLiteral("the service cannot own its name (the bus policy grants it to root only)");
        return;
    }
    // Listens on the client connection, so a recorded signal has really crossed the bus.
    recorder_ = std::make_unique<CloneSignalRecorder>(client_);
}

ServiceOnBus::~ServiceOnBus()
{
    // Taken down against the order of construction: the bus lets go of the object before it is
    // freed, and the object goes before the service it refers to. Disconnecting by name frees both
    // names for the next instance.
    recorder_.reset();
    if (serviceConnection_.isConnected()) {
        serviceConnection_.unregisterObject(kCloneServicePath);
        serviceConnection_.unregisterService(kCloneServiceName);
    }
    object_.reset();
    service_.reset();
    polkit_.reset();
    QDBusConnection::disconnectFromBus(kServiceConnection);
    QDBusConnection::disconnectFromBus(kClientConnection);
}

QDBusMessage ServiceOnBus::call(const QString& method, const QVariantList& arguments, const QString& interface)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kCloneServiceName, kCloneServicePath,
        interface.isEmpty() ? kCloneServiceInterface : interface, method);
    message.setArguments(arguments);
    // A blocking call would hold up the very thread that has to answer it, so the call is
    // asynchronous and the loop below runs the service.
    QDBusPendingCall pending = client_.asyncCall(message, kCallLimitMs);
    QDeadlineTimer deadline(kCallLimitMs);
    while (!pending.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // If the deadline passed first, this is a message of type InvalidMessage.
    return pending.reply();
}

} // namespace qvclone::service::test
