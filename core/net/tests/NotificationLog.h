/*
 * Subscribes to the default notification center on construction and unsubscribes on destruction,
 * with a mutex between the callback and names(), which returns a copy.
 */
#pragma once

#include "platform/notify/NotificationCenter.h"

#include <QStringList>

#include <mutex>

// Records the names of the in-process notifications posted with one object
// (a request manager's notificationObject()) while it lives.
class NotificationLog {
public:
    explicit NotificationLog(const QVariant& object)
        : m_token(platform::NotificationCenter::defaultCenter().addObserver(
              QString(), object, [this](const platform::Notification& notification) {
                  std::lock_guard lock(m_mutex);
                  m_names << notification.name;
              }))
    {
    }
    ~NotificationLog() { platform::NotificationCenter::defaultCenter().removeObserver(m_token); }
    NotificationLog(const NotificationLog&) = delete;
    NotificationLog& operator=(const NotificationLog&) = delete;

    QStringList names() const
    {
        std::lock_guard lock(m_mutex);
        return m_names;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_names;
    // Declared last so that the mutex and the list exist before the observer is registered. The
    // callback captures this, which is why copying is ruled out.
    platform::NotificationCenter::ObserverToken m_token;
};
