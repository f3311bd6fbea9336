#pragma once

#include "clone/app/VolumeRules.h"
#include "clone/service/BlockProbe.h"
#include "clone/service/VolumeSources.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace qvclone::app {

// Where the clone window learns the machine's volumes. Read afresh at each
// call; tests and screenshots give a fixed list.
class VolumeSource {
public:
    virtual ~VolumeSource() = default;
    // The volumes that pass the arrival filter, in device order.
    virtual std::vector<VolumeFacts> volumes() = 0;
    // What a fresh file system of the source's type would leave free on the
    // target's medium; nothing when it cannot be told.
    virtual std::optional<uint64_t> freeSpaceAfterFormatting(const VolumeFacts& target, const QString& fsType) = 0;
};

// The machine's own volumes, from /sys/class/block and the mount table,
// named by the file systems' super blocks where this user may read the
// device, else by what udev recorded of it (a user may not read the disks
// of most desktops; udev's records are open to all).
class SystemVolumeSource : public VolumeSource {
public:
    explicit SystemVolumeSource(service::VolumeSources sources = {},
        QString udevDataDir = QStringLiteral("/run/udev/data"));

    std::vector<VolumeFacts> volumes() override;
    std::optional<uint64_t> freeSpaceAfterFormatting(const VolumeFacts& target, const QString& fsType) override;

private:
    std::optional<service::BlockIdentity> udevIdentity(const std::string& deviceNumber) const;

    service::VolumeSources sources_;
    QString udevDataDir_;
};

} // namespace qvclone::app
