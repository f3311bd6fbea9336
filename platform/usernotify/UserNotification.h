#pragma once

#include <QList>
#include <QString>

#include <functional>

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
};

} // namespace platform
