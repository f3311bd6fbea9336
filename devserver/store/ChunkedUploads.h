#pragma once

#include "devserver/store/AccountUsage.h"
#include "devserver/store/FileSpace.h"

#include <map>
#include <memory>
#include <mutex>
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
    std::optional<std::string> uploadId; // the client's name for this upload, when it gives one
    std::string_view data;
};

// What receiving a chunk did: the bytes taken, and the version made when the
// chunk ended the file.
struct ChunkResult {
    std::int64_t written = 0;
    std::optional<Item> file;
    std::optional<Version> version;
};

// The chunked uploads of every account. Chunks go to a partial file that only
// the last chunk turns into a version (by a rename), so a cut upload never
// replaces what the file space holds. Offset 0 starts over; a repeated chunk
// (offset below what was received) replaces the tail; "abort" drops the
// partial file. An upload started with an identifier belongs to it: a chunk
// that names another one (another client writing the same path) is refused,
// and the last chunk sent again after its version was made answers that
// version instead of making a second one.
//
// Chunks of one upload run one after another; different uploads run side by
// side. Contents are written, inflated and digested outside the database
// lock, which is taken only for the upload's row and for its commit. A gzipped
// upload is inflated as its chunks arrive, each piece of output counted
// against the quota and the chunk limit before it is written. Uploads in
// progress survive a restart.
class ChunkedUploads {
public:
    // What one chunk may inflate to: as much as a plain chunk may carry.
    static constexpr std::int64_t kMaxInflatedChunkBytes = std::int64_t(256) << 20;

    ChunkedUploads(DataStore& store, AccountUsage& usage) : m_store(store), m_usage(usage) { }
    ~ChunkedUploads();

    // Takes up the uploads in progress that the data folder holds; once, before serving.
    void resumeStored();
    ChunkResult receive(const Account& account, const Chunk& chunk);

private:
    struct Upload;
    using Key = std::pair<std::int64_t, std::string>;

    std::shared_ptr<Upload> acquire(const Key& key);
    void releaseIfIdle(const Key& key, const std::shared_ptr<Upload>& upload);
    void start(const Account& account, const Chunk& chunk, Upload& upload);
    void checkContinuation(const Chunk& chunk, Upload& upload);
    void discard(const Account& account, const RemotePath& path, Upload& upload);
    void write(const Account& account, const Chunk& chunk, Upload& upload);
    void writePlain(const Account& account, const Chunk& chunk, Upload& upload);
    void writeGzipped(const Account& account, const Chunk& chunk, Upload& upload);
    void inflate(const Account& account, Upload& upload, std::string_view data);
    void reserve(const Account& account, Upload& upload, std::int64_t bytes);
    void persist(const Account& account, const Chunk& chunk, Upload& upload);
    ChunkResult commit(const Account& account, const Chunk& chunk, Upload& upload);
    std::optional<ChunkResult> repeatedLastChunk(const Account& account, const Chunk& chunk);

    DataStore& m_store;
    AccountUsage& m_usage;
    std::mutex m_mutex;
    std::map<Key, std::shared_ptr<Upload>> m_uploads;
};

} // namespace devserver
