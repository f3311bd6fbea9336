#include "clone/service/BlockProbe.h"

#include <blkid/blkid.h>

#include <memory>

namespace qvclone::service {

namespace {

struct ProbeFree {
    void operator()(blkid_probe probe) const { blkid_free_probe(probe); }
};
using ProbePtr = std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeFree>;

std::string lookup(blkid_probe probe, const char* name)
{
    const char* value = nullptr;
    size_t length = 0;
    if (blkid_probe_lookup_value(probe, name, &value, &length) != 0 || !value)
        return {};
    // The length counts the terminating zero.
    return std::string(value, length > 0 ? length - 1 : 0);
}

} // namespace

std::optional<BlockIdentity> probeBlockIdentity(const std::string& path)
{
    ProbePtr probe(blkid_new_probe_from_filename(path.c_str()));
    if (!probe)
        return std::nullopt;
    blkid_probe_enable_superblocks(probe.get(), 1);
    blkid_probe_set_superblocks_flags(probe.get(),
        BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
    blkid_probe_enable_partitions(probe.get(), 1);
    blkid_probe_set_partitions_flags(probe.get(), BLKID_PARTS_ENTRY_DETAILS);
    // Safe probing refuses a device on which two file systems claim to live.
    if (blkid_do_safeprobe(probe.get()) != 0)
        return std::nullopt;
    BlockIdentity identity{lookup(probe.get(), "UUID"), lookup(probe.get(), "LABEL"),
        lookup(probe.get(), "TYPE"), lookup(probe.get(), "PART_ENTRY_TYPE")};
    if (identity.type.empty())
        return std::nullopt;
    return identity;
}

} // namespace qvclone::service
