#pragma once

#include "services/sync/SyncConflictResolver.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class SyncConflictsClient;

namespace platform {
class UserNotificationCenter;
}

// Puts a conflict question to the user without holding anything up: the tray
// application shows it when it runs (over the bus, answered by the
// distributed notification of interfaces/SyncConflictAnswer.h), else the desktop shows it as
// a notification with the same buttons. Each answer is taken once; a
// question nobody answers is simply never answered (the service's wait ends
// it).
//
// Lives on the main thread; ask() is called there.
class SyncConflictAsker {
public:
    // The tray's name is looked up on the session bus; notifications go
    // through `notifications` (not owned).
    explicit SyncConflictAsker(platform::UserNotificationCenter& notifications);
    ~SyncConflictAsker();
    SyncConflictAsker(const SyncConflictAsker&) = delete;
    SyncConflictAsker& operator=(const SyncConflictAsker&) = delete;

    void ask(const QSyncConflictQuestion& question, std::function<void(qint32 code)> answer);

private:
    struct OpenQuestion {
        QList<qint32> codes;
        std::function<void(qint32)> answer;
    };
    void answered(const QVariantMap& userInfo);
    void showAsNotification(const QSyncConflictQuestion& question, const QString& id);

    platform::UserNotificationCenter& m_notifications;
    std::unique_ptr<SyncConflictsClient> m_tray;
    QHash<QString, OpenQuestion> m_open;
    quint64 m_observer = 0;
};
