#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QVariantMap>

#include <string>
#include <utility>
#include <vector>

namespace qvclone::service::test {

// A private dbus-daemon that stands in for the system bus: like the
// system's, it denies owning names and calling methods by default, and the
// clone service's own bus policy (data/) is what lets clients call it.
// Ends with the object.
class SystemLikeBus {
public:
    explicit SystemLikeBus(const std::string& folder);
    ~SystemLikeBus();

    bool isRunning() const { return !address_.isEmpty(); }
    const QString& address() const { return address_; }
    // A connection of its own, as another process would have.
    QDBusConnection connect(const QString& name) const;

private:
    QProcess daemon_;
    QString address_;
};

// Every clone signal that reaches a connection, in order of arrival.
class CloneSignalRecorder : public QObject {
    Q_OBJECT
public:
    explicit CloneSignalRecorder(QDBusConnection connection);

    std::vector<std::pair<QString, QVariantMap>> received;
    // Waits (running the event loop) until a signal of that name came; its map.
    std::optional<QVariantMap> waitFor(const QString& name, int limitMs = 60000);
    bool hasReceived(const QString& name) const;

public slots:
    void record(const QDBusMessage& message);
};

} // namespace qvclone::service::test
