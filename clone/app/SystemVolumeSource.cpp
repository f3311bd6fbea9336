#include "clone/app/VolumeSource.h"

#include "clone/helper/LinuxSystemOps.h"
#include "clone/service/BlockProbe.h"
#include "clone/service/FormatEstimate.h"
#include "clone/service/VolumeList.h"
#include "platform/paths/Paths.h"

#include <QDir>

namespace qvclone::app {

namespace {

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

VolumeFacts factsOf(const service::AQVDisk& disk)
{
    VolumeFacts facts;
    facts.bsdName = text(disk.bsdName());
    facts.wholeDisk = text(disk.wholeDisk());
    facts.name = text(disk.name());
    facts.volumeKind = text(disk.volumeKind());
    facts.volumeUUID = text(disk.volumeUUID());
    facts.mountPoint = text(disk.mountPoint().value_or(std::string()));
    facts.readOnly = disk.isReadOnly();
    facts.spaceUsed = disk.spaceUsed();
    if (const auto identity = service::probeBlockIdentity(disk.devicePath()))
        facts.mediaContent = text(identity->partitionType);
    return facts;
}

} // namespace

std::vector<VolumeFacts> SystemVolumeSource::volumes()
{
    std::vector<VolumeFacts> volumes;
    const service::VolumeList list{service::BlockDevices(service::VolumeSources())};
    for (const service::AQVDisk& disk : list.volumes()) {
        VolumeFacts facts = factsOf(disk);
        if (VolumeRules::passesArrivalFilter(facts))
            volumes.push_back(std::move(facts));
    }
    return volumes;
}

std::optional<uint64_t> SystemVolumeSource::freeSpaceAfterFormatting(const VolumeFacts& target, const QString& fsType)
{
    const service::BlockDevices devices{service::VolumeSources()};
    const uint64_t size = devices.sizeBytes(target.bsdName.toStdString());
    const QString scratch = platform::paths::createPrivateTemporaryFolder(QStringLiteral("clone-estimate"));
    if (size == 0 || scratch.isEmpty())
        return std::nullopt;
    const service::FormatEstimate estimate(
        [](const std::string& program, const std::vector<std::string>& arguments) {
            return helper::LinuxSystemOps().runTool(program, arguments);
        },
        scratch.toStdString());
    const auto free = estimate.freeSpaceAfterFormatting(fsType.toStdString(), size);
    QDir(scratch).removeRecursively();
    return free;
}

} // namespace qvclone::app
