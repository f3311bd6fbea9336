/*
 * Keeps a list of observers and calls those that match a posted notification, on the posting
 * thread or through their queue. List, mutex and condition variable live in Shared, which queued
 * deliveries hold as well. Both routes end in Shared::deliver(), which records the calling thread
 * while a callback runs; removeObserver() marks the observer removed and waits on those records.
 */
#include "platform/notify/NotificationCenter.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/Guarded.h"
#include "platform/log/Log.h"

#include <algorithm>
#include <thread>

namespace platform {

struct NotificationCenter::Observer {
    ObserverToken token;
    QString name;
    QVariant object;
    Callback callback;
    DispatchQueue* queue;
    // Guarded by Shared::mutex.
    bool removed = false;
    // The same observer can be running on several threads at once, or nested on one when its
    // callback posts again, so a thread may appear twice.
    std::vector<std::thread::id> callingThreads; // one entry per call in progress

    // An observer with an empty name and the object "qss" hears any name posted with "qss". This
    // reads just the fields that stay fixed after registration.
    bool matches(const Notification& notification) const
    {
        const bool anyObject = !object.isValid() || object.isNull();
        return (name.isEmpty() || name == notification.name) && (anyObject || object == notification.object);
    }
};

// Outlives the centre while queued deliveries still refer to it.
struct NotificationCenter::Shared {
    std::mutex mutex;
    std::condition_variable callEnded;
    std::vector<std::shared_ptr<Observer>> observers;
    ObserverToken nextToken = 1;

    void deliver(const std::shared_ptr<Observer>& observer, const Notification& notification)
    {
        const std::thread::id self = std::this_thread::get_id();
        {
            // The test of removed and the entry in callingThreads share one lock, so
            // removeObserver() either stops this call or sees it and waits.
            std::lock_guard lock(mutex);
            if (observer->removed)
                return;
            observer->callingThreads.push_back(self);
        }
        // Runs without the mutex, so the callback may itself post, add or remove observers.
        detail::runGuarded("observer of", notification.name, [&] { observer->callback(notification); });
        std::lock_guard lock(mutex);
        auto& threads = observer->callingThreads;
        // Takes out one entry, not every equal one: for a nested call [A, A] becomes [A], and the
        // outer call still counts.
        threads.erase(std::find(threads.begin(), threads.end(), self));
        callEnded.notify_all();
    }
};

NotificationCenter::NotificationCenter() : m_shared(std::make_shared<Shared>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Leaked on purpose: observers may post while the process exits.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(const QString& name, const QVariant& object,
                                                                  Callback callback, DispatchQueue* queue)
{
    if (!callback) {
        QV_LOG("refused an observer of '%s' without a callback", qPrintable(name));
        return 0;
    }
    auto observer = std::make_shared<Observer>();
    observer->name = name;
    observer->object = object;
    observer->callback = std::move(callback);
    observer->queue = queue;
    std::lock_guard lock(m_shared->mutex);
    // Numbered and appended under the same lock, so tokens rise in list order. Counting starts at
    // 1, which leaves 0 for a refusal.
    observer->token = m_shared->nextToken++;
    m_shared->observers.push_back(observer);
    return observer->token;
}

void NotificationCenter::removeObserver(ObserverToken token)
{
    std::unique_lock lock(m_shared->mutex);
    auto& observers = m_shared->observers;
    const auto found = std::find_if(observers.begin(), observers.end(),
                                    [token](const auto& observer) { return observer->token == token; });
    if (found == observers.end())
        return;
    // This copy keeps the observer alive after it leaves the list, for the wait below.
    const std::shared_ptr<Observer> observer = *found;
    observers.erase(found);
    // Erasing hides the observer from later posts; the flag stops deliveries that a post has
    // already collected or queued.
    observer->removed = true;
    // Wait for calls on other threads; a call on this thread is the caller.
    const std::thread::id self = std::this_thread::get_id();
    // wait() gives up the mutex meanwhile, which deliver() needs to take out its entry. With
    // [self, B] it waits until B has gone; an empty list passes at once.
    m_shared->callEnded.wait(lock, [&] {
        return std::all_of(observer->callingThreads.begin(), observer->callingThreads.end(),
                           [self](std::thread::id thread) { return thread == self; });
    });
}

void NotificationCenter::post(const QString& name, const QVariant& object, const QVariantMap& userInfo)
{
    post(Notification{name, object, userInfo});
}

void NotificationCenter::post(const Notification& notification)
{
    // Matches are collected under the lock and called after it is released. Observers added from
    // now on are not in this list.
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard lock(m_shared->mutex);
        for (const auto& observer : m_shared->observers) {
            if (observer->matches(notification))
                matching.push_back(observer);
        }
    }
    for (const auto& observer : matching) {
        if (observer->queue) {
            // Captured by value, since the caller's notification, and even the centre, may be gone
            // when the queue gets to it.
            observer->queue->async([shared = m_shared, observer, notification] {
                shared->deliver(observer, notification);
            });
        } else {
            m_shared->deliver(observer, notification);
        }
    }
}

} // namespace platform
