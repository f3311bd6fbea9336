#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

namespace platform {
class DistributedNotificationCenter;
}

// The clone events the agents follow: the clone service's signals on its bus,
// and the stopped notification that a clone program posts itself (a due task
// whose volume is missing) to every program of the user. Signals are emitted
// on the main thread with the event's map.
class CloneEvents : public QObject {
    Q_OBJECT
public:
    CloneEvents(const QDBusConnection& serviceBus, platform::DistributedNotificationCenter& notifications,
                QObject* parent = nullptr);

    // The object of the stopped notification a clone program posts itself.
    static inline const QString kPostedObject = QStringLiteral("com.veltranic.mirrorhost");

signals:
    void started(const QVariantMap& info);
    void stopped(const QVariantMap& info);
    void failed(const QVariantMap& info);
    void completed(const QVariantMap& info);

private slots:
    void onStarted(const QVariantMap& info) { emit started(info); }
    void onStopped(const QVariantMap& info) { emit stopped(info); }
    void onFailed(const QVariantMap& info) { emit failed(info); }
    void onCompleted(const QVariantMap& info) { emit completed(info); }
};
