#pragma once

#include <optional>
#include <string>

namespace devserver {

// The rsync delta (librsync) that turns the file a signature was made of into
// the file at `path`.
class RsyncDelta {
public:
    // Nothing when the signature cannot be read or the file cannot be opened.
    static std::optional<std::string> fromSignature(const std::string& signature, const std::string& path);
};

} // namespace devserver
