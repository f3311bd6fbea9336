#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>

namespace qvclone::service {

// Where the clone service's signals go: each carries one map.
class CloneSignalSink {
public:
    virtual ~CloneSignalSink() = default;
    virtual void postCloneSignal(const QString& name, const QVariantMap& userInfo) = 0;
};

// Sends them as D-Bus signals of the service's interface from its object,
// so every client on the bus sees them.
class BusCloneSignals : public CloneSignalSink {
public:
    explicit BusCloneSignals(QDBusConnection bus);

    void postCloneSignal(const QString& name, const QVariantMap& userInfo) override;

private:
    QDBusConnection bus_;
};

} // namespace qvclone::service
