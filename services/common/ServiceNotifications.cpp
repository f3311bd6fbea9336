/*
 * Registers two observers with the distributed notification centre and passes each handler just
 * the notification's userInfo. The returned tokens are ordered, the space limit observer first and
 * the rebuild observer second.
 */
#include "services/common/ServiceNotifications.h"

#include "core/net/QVQuarnAPIRequestManager.h"
#include "interfaces/Notifications.h"
#include "platform/bus/DistributedNotificationCenter.h"

namespace servicenotifications {

QList<quint64> observeSpaceLimitAndCacheRebuild(Handler spaceLimitChanged, Handler rebuildCache)
{
    auto& distributed = platform::DistributedNotificationCenter::defaultCenter();
    // The lambdas hold copies of the handlers, as notifications arrive after this call has
    // returned.
    return {distributed.addObserver(kQVSpaceLimitStatusChangedNotification, kQVSpaceLimitNotificationObject,
                                    [spaceLimitChanged](const platform::Notification& n) { spaceLimitChanged(n.userInfo); }),
            distributed.addObserver(sharednotifications::kRebuildCache, QString(),
                                    [rebuildCache](const platform::Notification& n) { rebuildCache(n.userInfo); })};
}

} // namespace servicenotifications
