/*
 * Turns the result of a save into notifications, sent through a replaceable m_post so that the
 * decision of what to post is separate from the bus.
 */
#include "QVScheduleNotices.h"

#include "interfaces/Notifications.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/log/Log.h"

#include <utility>

using namespace sharednotifications;

QVScheduleNotices::QVScheduleNotices(Post post) : m_post(std::move(post)) {}

QVScheduleNotices::Post QVScheduleNotices::busPost()
{
    return [](const QString& name, const QString& object) {
        const platform::Error error =
            platform::DistributedNotificationCenter::defaultCenter().postNotification(name, object);
        // A failed post is only logged; announce() gets no result and goes on to the next
        // notification.
        if (error)
            QV_LOG("Could not post %s: %s", qPrintable(name), qPrintable(error.description()));
    };
}

void QVScheduleNotices::announce(const QVScheduleSettings::SaveResult& saved) const
{
    // Posted even when the write failed: the scheduler then re-reads the old file, which is what holds.
    m_post(kSchedulerSettingsChanged, QString());
    if (saved.cloudTurnedOff)
        m_post(kCloudSchedulerOff, kSchedulerObject);
}
