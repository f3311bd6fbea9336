#pragma once

#include <QMutex>

#include <functional>
#include <memory>
#include <type_traits>

// Stores the engine that a service's start-up has just made in the slot the
// service guards with its lock. A close that came while the engine was being
// made found no engine to cancel, so its remote-snapshot waits are cancelled
// here instead; outside the lock, as cancelling waits for transfers that end
// by reporting to the service, which takes the same lock. whileLocked runs
// under the lock once the engine is in its slot.
template <class Engine>
void installEngine(QMutex& mutex, std::shared_ptr<Engine>& slot, const bool& startUpCancelled,
                   std::type_identity_t<std::shared_ptr<Engine>> made,
                   const std::function<void()>& whileLocked = {})
{
    bool cancelled = false;
    {
        QMutexLocker lock(&mutex);
        slot = made;
        cancelled = startUpCancelled;
        if (whileLocked)
            whileLocked();
    }
    if (cancelled && made)
        made->cancelRemoteSnapshotWaits();
}
