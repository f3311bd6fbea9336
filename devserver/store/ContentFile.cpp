/*
 * Wraps one open file and tracks its length in m_size, so that writes always go to the end and
 * callers learn the size without a system call.
 */
#include "devserver/store/ContentFile.h"

#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace devserver {

ContentFile::ContentFile(std::string path) : m_path(std::move(path))
{
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct stat info {};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0)
        throw std::runtime_error("cannot open a content file");
    // An existing file is opened with its content kept, which lets an upload go on after a
    // restart.
    m_size = info.st_size;
}

ContentFile::~ContentFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void ContentFile::truncate(std::int64_t size)
{
    if (size == m_size)
        return;
    if (::ftruncate(m_fd, size) != 0)
        throw std::runtime_error("cannot cut a content file");
    m_size = size;
}

// Whatever lay past the offset is dropped: 20 bytes written at 60 into a file of 100 leave 80.
void ContentFile::writeAt(std::int64_t offset, std::string_view bytes)
{
    truncate(offset);
    while (!bytes.empty()) {
        const ssize_t written = ::pwrite(m_fd, bytes.data(), bytes.size(), m_size);
        if (written < 0)
            throw std::runtime_error("cannot write a content file");
        bytes.remove_prefix(static_cast<std::size_t>(written));
        // Advanced after each partial write, so m_size matches the file even if a later write
        // throws.
        m_size += written;
    }
}

std::string ContentFile::readAt(std::int64_t offset, std::size_t length) const
{
    std::string bytes(length, '\0');
    std::size_t filled = 0;
    while (filled < length) {
        const ssize_t got = ::pread(m_fd, bytes.data() + filled, length - filled, offset + filled);
        if (got < 0)
            throw std::runtime_error("cannot read a content file");
        // End of file: reading 4 bytes at offset 8 of a 10-byte file returns 2.
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

} // namespace devserver
