#pragma once

#include "clone/service/AQVCloneD.h"
#include "clone/service/MirrorHostBusObject.h"
#include "clone/service/PolkitAuthority.h"
#include "clone/service/tests/FakePolkitAuthority.h"
#include "clone/service/tests/SystemLikeBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

#include <memory>
#include <string>
#include <vector>

namespace qvclone::service::test {

// The clone service object served on a system-like bus in this process,
// with a fake polkit authority on the same bus and a client connection of
// its own, as a user's program would call it. The service owns its bus
// name, which the bus policy grants to root only.
class ServiceOnBus {
public:
    ServiceOnBus(const std::string& folder, VolumeSources volumes, QString helperExecutable);
    ~ServiceOnBus();

    // Empty when all is up; else why not.
    QString problem() const { return problem_; }

    // Calls a method of the service from the client and waits for the
    // answer, running the event loop (the service answers on this thread).
    QDBusMessage call(const QString& method, const QVariantList& arguments = {}, const QString& interface = {});
    QDBusMessage start(const QVariantMap& options) { return call(QStringLiteral("startCloneWithOptions"), {options}); }

    FakePolkitAuthority& polkit() { return *polkit_; }
    CloneSignalRecorder& signalsSeen() { return *recorder_; }
    QDBusConnection& client() { return client_; }
    // The tools the service ran (the rename), each as its program and arguments.
    std::vector<std::vector<std::string>> toolRuns;

private:
    SystemLikeBus bus_;
    QString problem_;
    std::unique_ptr<FakePolkitAuthority> polkit_;
    QDBusConnection serviceConnection_;
    QDBusConnection client_;
    std::unique_ptr<PolkitAuthority> authority_;
    std::unique_ptr<BusCloneSignals> signalSink_;
    std::unique_ptr<AQVCloneD> service_;
    std::unique_ptr<MirrorHostBusObject> object_;
    std::unique_ptr<CloneSignalRecorder> recorder_;
};

} // namespace qvclone::service::test
