#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace platform {

// One posted notification: a name, the object it concerns (a string such as
// "qss", or a pointer wrapped in a QVariant; null when none) and details.
struct Notification {
    QString name;
    QVariant object;
    QVariantMap userInfo;
};

} // namespace platform
