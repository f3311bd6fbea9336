/*
 * Lists block devices as VolumeFacts and estimates the room a device would have after formatting.
 * volumes() identifies a device by its super block first and by udev's record second, skips it
 * when neither gives a UUID, then fills in the facts and keeps those that pass the arrival filter.
 * The estimate is a separate path that takes only the device name from such facts and asks
 * FormatEstimate for the answer. Neither path stores its result, and both build a BlockDevices
 * from sources_ on each call.
 */
#include "clone/app/VolumeSource.h"

#include "clone/helper/LinuxSystemOps.h"
#include "clone/service/AQVDisk.h"
#include "clone/service/BlockProbe.h"
#include "clone/service/FormatEstimate.h"
#include "platform/paths/Paths.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace qvclone::app {

namespace {

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

// udev writes a label's unsafe bytes as "\xHH" in ID_FS_LABEL_ENC.
QString decodeUdevText(const QByteArray& encoded)
{
    QByteArray decoded;
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        // An escape takes four bytes, so i + 3 must still be inside the array. "My\x20Disk"
        // becomes "My Disk"; a cut-off or non-hex escape is copied as it stands.
        if (encoded[i] == '\\' && i + 3 < encoded.size() && encoded[i + 1] == 'x') {
            bool ok = false;
            const int byte = encoded.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                decoded.append(static_cast<char>(byte));
                // Skips three bytes, and the loop's own step skips the fourth.
                i += 3;
                continue;
            }
        }
        decoded.append(encoded[i]);
    }
    // Converted only once all bytes are collected, because one character can span several escapes:
    // "\xc3\xa9" is a single letter.
    return QString::fromUtf8(decoded);
}

} // namespace

SystemVolumeSource::SystemVolumeSource(service::VolumeSources sources, QString udevDataDir)
    : sources_(std::move(sources))
    , udevDataDir_(std::move(udevDataDir))
{
}

// What udev recorded of the device ("E:KEY=value" lines), which any user may read.
std::optional<service::BlockIdentity> SystemVolumeSource::udevIdentity(const std::string& deviceNumber) const
{
    // Device number "8:1" gives the file name "b8:1", where the b stands for a block device.
    QFile file(udevDataDir_ + QStringLiteral("/b") + text(deviceNumber));
    if (deviceNumber.empty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    service::BlockIdentity identity;
    QString plainLabel;
    QString encodedLabel;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.startsWith("E:"))
            continue;
        const qsizetype equals = line.indexOf('=');
        // Cuts the key out between "E:" and the equals sign: in "E:ID_FS_TYPE=ext4" the sign is at
        // 12, so ten characters are taken from position 2.
        const QByteArray key = line.mid(2, equals - 2);
        const QByteArray value = line.mid(equals + 1);
        if (key == "ID_FS_UUID")
            identity.uuid = value.toStdString();
        else if (key == "ID_FS_TYPE")
            identity.type = value.toStdString();
        else if (key == "ID_FS_LABEL")
            plainLabel = QString::fromUtf8(value);
        else if (key == "ID_FS_LABEL_ENC")
            encodedLabel = decodeUdevText(value);
        else if (key == "ID_PART_ENTRY_TYPE")
            identity.partitionType = value.toStdString();
    }
    // Chosen after the loop, so the order of the two label lines does not matter. The encoded form
    // wins because udev replaces unsafe characters in the plain one.
    identity.label = (encodedLabel.isEmpty() ? plainLabel : encodedLabel).toStdString();
    return identity;
}

std::vector<VolumeFacts> SystemVolumeSource::volumes()
{
    const service::BlockDevices devices(sources_);
    auto names = devices.names();
    // Sorted by name, so the list does not depend on the order in which the devices were found.
    std::sort(names.begin(), names.end());
    std::vector<VolumeFacts> volumes;
    for (const std::string& name : names) {
        // The super block where this user may read the device, else what udev saw of it.
        auto identity = service::probeBlockIdentity(devices.devicePath(name));
        // A probe that succeeds without finding a UUID counts as a failure too, and its other
        // fields are then replaced along with it.
        if (!identity || identity->uuid.empty())
            identity = udevIdentity(devices.deviceNumber(name));
        if (!identity || identity->uuid.empty())
            continue;
        const service::AQVDisk disk(name, devices);
        VolumeFacts facts;
        facts.bsdName = text(name);
        facts.wholeDisk = text(devices.wholeDisk(name));
        facts.name = text(identity->label);
        facts.volumeKind = text(identity->type);
        facts.volumeUUID = text(identity->uuid);
        facts.mediaContent = text(identity->partitionType);
        facts.mountPoint = text(disk.mountPoint().value_or(std::string()));
        facts.readOnly = devices.isReadOnly(name);
        facts.spaceUsed = disk.spaceUsed();
        // The filter reads mediaContent, volumeKind and readOnly, so it has to run after they are
        // set. The network, group and role fields keep their defaults here.
        if (VolumeRules::passesArrivalFilter(facts))
            volumes.push_back(std::move(facts));
    }
    return volumes;
}

std::optional<uint64_t> SystemVolumeSource::freeSpaceAfterFormatting(const VolumeFacts& target, const QString& fsType)
{
    const service::BlockDevices devices(sources_);
    const uint64_t size = devices.sizeBytes(target.bsdName.toStdString());
    const QString scratch = platform::paths::createPrivateTemporaryFolder(QStringLiteral("clone-estimate"));
    // No estimate is not a refusal: VolumeRules::checkSizes lets a target without one pass.
    if (size == 0 || scratch.isEmpty())
        return std::nullopt;
    const service::FormatEstimate estimate(
        [](const std::string& program, const std::vector<std::string>& arguments) {
            return helper::LinuxSystemOps().runTool(program, arguments);
        },
        scratch.toStdString());
    const auto free = estimate.freeSpaceAfterFormatting(fsType.toStdString(), size);
    // Removed only after the estimate has returned, since it was given this folder to work with.
    QDir(scratch).removeRecursively();
    return free;
}

} // namespace qvclone::app
