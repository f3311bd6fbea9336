#pragma once

#include "platform/notify/Notification.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class DispatchQueue;

// Notifications within one process: observers register for a name and an
// object and are called for every matching post. (Notifications that cross
// processes go over the session bus, not through this class.)
//
// Matching: an observer with an empty name hears every name; one with a null
// object hears every object; otherwise the posted object must compare equal
// (QVariant equality: equal strings, or the same pointer).
//
// Delivery: without a queue, the callback runs on the posting thread before
// post() returns; with a queue, it is handed to that queue with async() and
// runs there later. Observers are called in the order they were added; one
// added while a post is being delivered does not hear that post.
//
// Removal promise: once removeObserver() returns, the observer's callback
// does not start again, for any post, queued ones included. If the callback
// is running on another thread at that moment, removeObserver() waits for it
// to return. Called from within the observer's own callback (on that
// thread) it does not wait for that call, which simply completes. So never
// remove an observer while holding a lock that its callback takes.
//
// The queue given to addObserver() must outlive the registration. Every
// function is safe from any thread, also from inside callbacks.
class NotificationCenter {
public:
    using Callback = std::function<void(const Notification& notification)>;
    using ObserverToken = std::uint64_t; // 0 is never a valid token

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process's centre, created on first use and never destroyed.
    static NotificationCenter& defaultCenter();

    ObserverToken addObserver(const QString& name, const QVariant& object, Callback callback,
                              DispatchQueue* queue = nullptr);
    // Unknown or already removed tokens are ignored.
    void removeObserver(ObserverToken token);

    void post(const QString& name, const QVariant& object = QVariant(),
              const QVariantMap& userInfo = QVariantMap());
    void post(const Notification& notification);

private:
    struct Observer;
    struct Shared;

    std::shared_ptr<Shared> m_shared;
};

} // namespace platform
