#pragma once

#include "devserver/store/Digest.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace devserver {

// A content file being written by an upload. Bytes either follow the end or
// replace the tail from an earlier offset (a chunk sent again). Digests follow
// the bytes while they arrive in order, so a file written front to back is
// never read again to describe it; after a tail was replaced they are
// computed from the file at the end.
class ContentFile {
public:
    // Opens (creating if needed, mode 0600) the file; what it holds already counts.
    explicit ContentFile(std::string path);
    ~ContentFile();
    ContentFile(const ContentFile&) = delete;
    ContentFile& operator=(const ContentFile&) = delete;

    const std::string& path() const { return m_path; }
    std::int64_t size() const { return m_size; }
    void append(std::string_view bytes) { writeAt(m_size, bytes); }
    // Drops everything from `offset` on, then writes the bytes there.
    void writeAt(std::int64_t offset, std::string_view bytes);
    void truncate(std::int64_t size);
    // Up to `length` bytes from `offset` (fewer at the end).
    std::string readAt(std::int64_t offset, std::size_t length) const;
    // Flushes to disk and answers the hex MD5 and SHA-1 of the whole file.
    std::pair<std::string, std::string> finish();

private:
    void rehash();

    std::string m_path;
    int m_fd = -1;
    std::int64_t m_size = 0;
    bool m_digestsFollow = true;
    std::unique_ptr<Digest> m_md5;
    std::unique_ptr<Digest> m_sha1;
};

} // namespace devserver
