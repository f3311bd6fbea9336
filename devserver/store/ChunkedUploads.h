#pragma once

#include "devserver/store/FileSpace.h"

#include <optional>
#include <string_view>

namespace devserver {

// One chunk of an upload as the client sends it. Offsets count the bytes on
// the wire, which for a gzipped upload are the compressed ones.
struct Chunk {
    RemotePath path = RemotePath::root();
    std::int64_t offset = 0;
    bool eof = false;
    bool abort = false;
    bool gzipped = false;
    std::optional<double> mtime;
    std::string_view data;
};

// What receiving a chunk did: the bytes taken, and the version made when the
// chunk ended the file.
struct ChunkResult {
    std::int64_t written = 0;
    std::optional<Item> file;
    std::optional<Version> version;
};

// Chunked uploads of one account. Chunks go to a partial file that only the
// last chunk turns into a version (by a rename, after gunzipping a gzipped
// upload), so a cut upload never replaces what the file space holds. Offset 0
// starts over; a repeated chunk (offset below what was received) replaces the
// tail; "abort" drops the partial file. Uploads in progress survive a restart.
class ChunkedUploads {
public:
    ChunkedUploads(DataStore& store, FileSpace& space) : m_store(store), m_db(store.db()), m_space(space) { }

    ChunkResult receive(const Chunk& chunk);

private:
    struct Partial {
        std::string blob;
        std::int64_t received = 0;
        bool gzipped = false;
    };

    std::optional<Partial> find(const RemotePath& path);
    void save(const RemotePath& path, const Partial& partial);
    void drop(const RemotePath& path);
    Partial prepare(const Chunk& chunk);
    void checkQuota(std::int64_t extraBytes);
    void append(const Partial& partial, const Chunk& chunk);
    ChunkResult commit(const Chunk& chunk, const Partial& partial);

    DataStore& m_store;
    Database& m_db;
    FileSpace& m_space;
};

} // namespace devserver
