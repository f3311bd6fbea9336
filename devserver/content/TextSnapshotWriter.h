#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace devserver {

// One item of a snapshot: its path relative to the snapshot's root (with a
// leading "/"), its size, type code (1 folder, 2 file, 3 link) and two times
// in whole seconds since 1970.
struct SnapshotRecord {
    std::string path;
    std::int64_t size = 0;
    int type = 0;
    std::int64_t mtime = 0;
    std::int64_t atime = 0;
};

// Writes the text form of a snapshot: records in depth-first order, each
// "<path length>|<path><size>|<type>|<mtime>|<atime>|", with nothing between
// records. The path's length is given, so any byte but NUL may appear in it.
class TextSnapshotWriter {
public:
    // Sorts the records into depth-first order before writing them.
    static std::string write(std::vector<SnapshotRecord> records);
};

} // namespace devserver
