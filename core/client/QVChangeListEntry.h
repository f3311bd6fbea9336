#pragma once

#include "platform/paths/PathContainment.h"

#include <QString>
#include <QVariantMap>

// Reading the entries of the server's change list ("path", "type",
// "additional_path"), as the readers that look ahead of its application do.
namespace changelistentry {

inline const QString kPathKey = QStringLiteral("path");
inline const QString kTypeKey = QStringLiteral("type");
inline const QString kAdditionalPathKey = QStringLiteral("additional_path");
inline const QString kTrash = QStringLiteral("/Trash");

inline QString typeOf(const QVariantMap& entry)
{
    return entry.value(kTypeKey).toString();
}

inline bool isMove(const QVariantMap& entry)
{
    const QString type = typeOf(entry);
    return type == QLatin1String("move") || type == QLatin1String("rename");
}

// Whole components, and never for an empty path (an entry without one).
inline bool isAtOrBelow(const QString& path, const QString& folder)
{
    return !path.isEmpty() && platform::paths::isAtOrBelow(path, folder);
}

} // namespace changelistentry
