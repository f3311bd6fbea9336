#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace platform {

// One notification for the user: a title, an informative text and optional
// buttons; a button's callback runs (on the main thread) when the user picks it.
struct UserNotification {
    struct Action {
        QString label;
        std::function<void()> callback;
    };

    QString title;
    QString informativeText;
    QList<Action> actions;
    // How long the notification stays; the server's own choice when none. A
    // question that is waited on for a while stays as long as that wait.
    std::optional<std::chrono::milliseconds> expiry = std::nullopt;
    // Called (on the main thread) when the server cannot show buttons: the
    // notification is shown without them, and the caller asks another way.
    std::function<void()> actionsUnsupported = nullptr;
};

} // namespace platform
