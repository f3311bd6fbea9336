#pragma once

#include <string>
#include <string_view>

namespace devserver {

// gzip compression through zlib (window bits 31); GzipInflater reads it back.
class Gzip {
public:
    static std::string compress(std::string_view data);
};

} // namespace devserver
