/*
 * Stands in for the machine's disks with three ext4 volumes, each on a disk of its own, so that
 * tests and screenshots need no real device. Callers may change the public list to play a volume
 * that goes away; the next volumes() call returns a copy of what is left. The space estimate goes
 * by UUID alone and does not look at the list.
 */
#pragma once

#include "clone/app/VolumeSource.h"

namespace qvclone::app::test {

// A fixed set of volumes: "Photos" (sdb1, 3 GB used), "Spare" (sdc1) and
// "Tiny" (sdd1, too small for Photos).
class FakeVolumeSource : public VolumeSource {
public:
    static inline const QString kPhotosUuid = QStringLiteral("5a4e6c2d-1111-4a2b-9c3d-0123456789ab");
    static inline const QString kSpareUuid = QStringLiteral("77aa0000-2222-4a2b-9c3d-0123456789ab");
    static inline const QString kTinyUuid = QStringLiteral("99bb0000-3333-4a2b-9c3d-0123456789ab");
    static constexpr uint64_t kPhotosUsed = 3'000'000'000;

    FakeVolumeSource()
    {
        list.push_back(make("sdb1", "sdb", "Photos", kPhotosUuid, "/media/user/Photos", kPhotosUsed));
        list.push_back(make("sdc1", "sdc", "Spare", kSpareUuid, "/media/user/Spare", 0));
        list.push_back(make("sdd1", "sdd", "Tiny", kTinyUuid, "", 0));
    }

    std::vector<VolumeFacts> volumes() override { return list; }
    // The file system type is ignored. Tiny gets 2,999,999,999 bytes, one too few for Photos, and
    // any other target 30,000,000,000.
    std::optional<uint64_t> freeSpaceAfterFormatting(const VolumeFacts& target, const QString&) override
    {
        return target.volumeUUID == kTinyUuid ? kPhotosUsed - 1 : kPhotosUsed * 10;
    }

    static VolumeFacts make(const char* bsd, const char* disk, const char* name, const QString& uuid,
        const char* mountPoint, uint64_t used)
    {
        VolumeFacts facts;
        facts.bsdName = QString::fromLatin1(bsd);
        facts.wholeDisk = QString::fromLatin1(disk);
        facts.name = QString::fromLatin1(name);
        facts.volumeKind = QStringLiteral("ext4");
        facts.volumeUUID = uuid;
        facts.mountPoint = QString::fromLatin1(mountPoint);
        facts.spaceUsed = used;
        return facts;
    }

    // In device order, with Photos first; tests rely on that when they erase begin().
    std::vector<VolumeFacts> list;
};

} // namespace qvclone::app::test
