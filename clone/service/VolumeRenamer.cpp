/*
 * Cleans a label, fits it to the file system's limit and passes it to that file system's tool
 * through runTool_. rename succeeds only if the tool exits with 0; an unknown file system runs no
 * tool and gives false.
 */
#include "clone/service/VolumeRenamer.h"

#include <cstdio>

namespace qvclone::service {

namespace {

constexpr const char* kCloneSuffix = " Clone";
constexpr size_t kExtLabelBytes = 16;
constexpr size_t kXfsLabelBytes = 12;
constexpr size_t kBtrfsLabelBytes = 255;

bool isExt(const std::string& fsType)
{
    return fsType == "ext2" || fsType == "ext3" || fsType == "ext4";
}

// Cuts the label to at most `limit` bytes without splitting a UTF-8 character.
std::string fitted(std::string label, size_t limit)
{
    if (label.size() <= limit)
        return label;
    // With limit 16 and a two-byte character at bytes 15 and 16, label[16] is a continuation byte
    // (10xxxxxx), so cut moves back to 15 and the whole character goes. label[cut] is in range
    // because the label is longer than limit.
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80)
        --cut;
    label.resize(cut);
    return label;
}

// Line breaks and other control characters do not belong in a label.
std::string printable(const std::string& label)
{
    std::string out;
    for (char c : label) {
        // Without the cast, the bytes of non-ASCII characters would be negative where char is
        // signed and would be dropped as control characters.
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
            out.push_back(c);
    }
    return out;
}

} // namespace

VolumeRenamer::VolumeRenamer(ToolRunner runTool)
    : runTool_(std::move(runTool))
{
}

std::string VolumeRenamer::cloneLabel(const std::string& sourceName)
{
    return sourceName + kCloneSuffix;
}

bool VolumeRenamer::rename(const std::string& devicePath, const std::string& fsType, const std::string& label) const
{
    // Cleaned before fitting, so removed characters do not use up the limit. On xfs, "Documents
    // Clone" becomes "Documents Cl", 12 bytes.
    const std::string clean = printable(label);
    int status = -1;
    if (isExt(fsType))
        status = runTool_("e2label", {devicePath, fitted(clean, kExtLabelBytes)});
    else if (fsType == "xfs")
        status = runTool_("xfs_admin", {"-L", fitted(clean, kXfsLabelBytes), devicePath});
    else if (fsType == "btrfs")
        status = runTool_("btrfs", {"filesystem", "label", devicePath, fitted(clean, kBtrfsLabelBytes)});
    else
        std::fprintf(stderr, "A %s volume cannot be renamed.\n", fsType.c_str());
    return status == 0;
}

} // namespace qvclone::service
