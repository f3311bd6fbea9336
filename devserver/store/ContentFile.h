#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace devserver {

// A content file being written by an upload. Bytes either follow the end or
// replace the tail from an earlier offset (a chunk sent again). Nothing waits
// for the disk: the stand-in survives its own crash, not the machine's.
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

private:
    std::string m_path;
    int m_fd = -1;
    std::int64_t m_size = 0;
};

} // namespace devserver
