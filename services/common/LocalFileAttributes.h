#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// The attributes of a local item itself (a final symbolic link is not
// followed), with the keys of core/snapshot/FileAttributeKeys.h; nothing when
// the item cannot be read.
std::optional<QVariantMap> localAttributesOfItemAtPath(const QString& path);
