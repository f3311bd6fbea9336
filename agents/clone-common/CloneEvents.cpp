/*
 * Gathers clone events from two sources into one set of Qt signals. The constructor subscribes to
 * four signals of the clone service and to one posted notification; after that the private slots
 * and the observer just pass the event's map on. A stop can therefore reach listeners by either
 * route through the same signal.
 */
#include "agents/clone-common/CloneEvents.h"

#include "interfaces/CloneServiceContract.h"
#include "interfaces/Notifications.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/log/Log.h"

#include <QDBusError>

CloneEvents::CloneEvents(const QDBusConnection& serviceBus, platform::DistributedNotificationCenter& notifications,
                         QObject* parent)
    : QObject(parent)
{
    // connect() is not const, so it needs a copy; copies of a QDBusConnection refer to the same
    // connection.
    QDBusConnection bus = serviceBus;
    const struct {
        const QString& signal;
        const char* slot;
    } events[] = {{kCloneStartedSignal, SLOT(onStarted(QVariantMap))},
                   {kCloneStoppedSignal, SLOT(onStopped(QVariantMap))},
                   {kCloneFailedSignal, SLOT(onFailed(QVariantMap))},
                   {kCloneCompletedSignal, SLOT(onCompleted(QVariantMap))}};
    for (const auto& s : events) {
        // A failed subscription is logged and the loop goes on, so the other events are still
        // followed.
        if (!bus.connect(kCloneServiceName, kCloneServicePath, kCloneServiceInterface, s.signal, this, s.slot))
            QV_WARNING("Cannot follow %s: %s", qPrintable(s.signal), qPrintable(bus.lastError().message()));
    }
    notifications.addObserver(sharednotifications::kCloneStopped, kPostedObject,
                              [this](const platform::Notification& n) { emit stopped(n.userInfo); });
}
