#pragma once

#include <string>
#include <string_view>

namespace devserver {

// gzip streams through zlib (window bits 31).
class Gzip {
public:
    static std::string compress(std::string_view data);
    // Decompresses every concatenated gzip member of `source` into `destination`
    // (created or truncated). False when the data is not whole gzip data; the
    // destination is then removed.
    static bool decompressFile(const std::string& source, const std::string& destination);
};

} // namespace devserver
