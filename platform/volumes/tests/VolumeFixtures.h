#pragma once

#include "platform/volumes/Volume.h"

namespace platform::testing {

// A volume as the mount table would list it, with only what the tests compare.
inline Volume mountedAt(int mountId, const QString& mountPoint, const QString& device = QStringLiteral("dev"))
{
    Volume volume;
    volume.mountId = mountId;
    volume.mountPoint = mountPoint;
    volume.device = device;
    return volume;
}

} // namespace platform::testing
