#pragma once

#include <optional>
#include <string>

namespace qvclone::service {

// What the file system on a device (or image file) says about itself.
struct BlockIdentity {
    std::string uuid;
    std::string label;
    std::string type;
    // The partition's type (a GPT GUID or an MBR type number), when it is one.
    std::string partitionType;
};

// Reads the file system's super block through libblkid. Nothing when the
// device cannot be opened or holds no file system it knows.
std::optional<BlockIdentity> probeBlockIdentity(const std::string& path);

} // namespace qvclone::service
