#pragma once

#include <QList>
#include <QVariantMap>

#include <functional>

// The notifications on the bus that the backup and sync services both follow.
namespace servicenotifications {

using Handler = std::function<void(const QVariantMap& userInfo)>;

// Observes the account's space limit changes and the requests to rebuild the
// cached remote snapshot. Call it on the main thread, where the distributed
// centre is used; the tokens are the caller's to remove.
QList<quint64> observeSpaceLimitAndCacheRebuild(Handler spaceLimitChanged, Handler rebuildCache);

} // namespace servicenotifications
