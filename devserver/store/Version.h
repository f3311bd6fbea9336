#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace devserver {

// One stored content of a file. Every committed upload makes one; the newest
// version of a file is its current content.
struct Version {
    std::int64_t id = 0;
    std::int64_t itemId = 0;
    std::string blob;       // id of the content file
    std::int64_t size = 0;
    double mtime = 0;       // the file's modification time with this content
    std::int64_t created = 0;
    std::string md5;  // hex; empty until first asked for
    std::string sha1; // hex; empty until first asked for
    std::optional<std::string> uploadId; // the client's identifier of the upload that made it
};

} // namespace devserver
