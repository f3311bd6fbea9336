#include "devserver/store/ContentFile.h"

#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace devserver {

namespace {

constexpr std::size_t kReadBytes = 1 << 20;

} // namespace

ContentFile::ContentFile(std::string path)
    : m_path(std::move(path))
    , m_md5(std::make_unique<Digest>(Digest::Algorithm::Md5))
    , m_sha1(std::make_unique<Digest>(Digest::Algorithm::Sha1))
{
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct stat info {};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0)
        throw std::runtime_error("cannot open a content file");
    m_size = info.st_size;
    m_digestsFollow = m_size == 0;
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
    m_digestsFollow = m_digestsFollow && size > m_size;
    m_size = size;
}

void ContentFile::writeAt(std::int64_t offset, std::string_view bytes)
{
    truncate(offset);
    while (!bytes.empty()) {
        const ssize_t written = ::pwrite(m_fd, bytes.data(), bytes.size(), m_size);
        if (written < 0)
            throw std::runtime_error("cannot write a content file");
        if (m_digestsFollow) {
            m_md5->update(bytes.substr(0, static_cast<std::size_t>(written)));
            m_sha1->update(bytes.substr(0, static_cast<std::size_t>(written)));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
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
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

void ContentFile::rehash()
{
    m_md5 = std::make_unique<Digest>(Digest::Algorithm::Md5);
    m_sha1 = std::make_unique<Digest>(Digest::Algorithm::Sha1);
    for (std::int64_t offset = 0; offset < m_size;) {
        const std::string piece = readAt(offset, kReadBytes);
        if (piece.empty())
            throw std::runtime_error("a content file is shorter than written");
        m_md5->update(piece);
        m_sha1->update(piece);
        offset += static_cast<std::int64_t>(piece.size());
    }
}

std::pair<std::string, std::string> ContentFile::finish()
{
    if (!m_digestsFollow)
        rehash();
    if (::fsync(m_fd) != 0)
        throw std::runtime_error("cannot flush a content file");
    return {m_md5->finalHex(), m_sha1->finalHex()};
}

} // namespace devserver
