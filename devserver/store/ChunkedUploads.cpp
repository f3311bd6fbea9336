#include "devserver/store/ChunkedUploads.h"

#include "devserver/content/Gzip.h"
#include "devserver/server/ApiError.h"
#include "devserver/store/Digest.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace devserver {

namespace {

constexpr int kStatusQuotaExceeded = 403;
constexpr std::size_t kDigestBufferBytes = 1 << 16;

double now()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) { }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

void writeAll(int fd, std::string_view data, std::int64_t offset)
{
    while (!data.empty()) {
        const ssize_t written = ::pwrite(fd, data.data(), data.size(), offset);
        if (written < 0)
            throw std::runtime_error("cannot write an upload");
        data.remove_prefix(static_cast<std::size_t>(written));
        offset += written;
    }
}

NewContent describe(const std::string& blob, const std::string& path, double mtime)
{
    Digest md5(Digest::Algorithm::Md5);
    Digest sha1(Digest::Algorithm::Sha1);
    std::ifstream in(path, std::ios::binary);
    auto buffer = std::make_unique<char[]>(kDigestBufferBytes);
    std::int64_t size = 0;
    while (in.read(buffer.get(), kDigestBufferBytes) || in.gcount() > 0) {
        const std::string_view piece(buffer.get(), static_cast<std::size_t>(in.gcount()));
        md5.update(piece);
        sha1.update(piece);
        size += static_cast<std::int64_t>(piece.size());
    }
    return NewContent {blob, size, mtime, md5.finalHex(), sha1.finalHex()};
}

} // namespace

std::optional<ChunkedUploads::Partial> ChunkedUploads::find(const RemotePath& path)
{
    auto row = m_db.query("SELECT blob, received, gzipped FROM uploads WHERE account_id = ?1 AND path = ?2",
        m_space.account().id, path.str());
    if (!row.step())
        return std::nullopt;
    Partial partial {row.text(0), row.int64(1), row.int64(2) != 0};
    if (!std::filesystem::exists(m_store.partialPath(partial.blob)))
        return std::nullopt;
    return partial;
}

void ChunkedUploads::save(const RemotePath& path, const Partial& partial)
{
    m_db.run("INSERT OR REPLACE INTO uploads(account_id, path, blob, received, gzipped) VALUES(?1, ?2, ?3, ?4, ?5)",
        m_space.account().id, path.str(), partial.blob, partial.received, partial.gzipped);
}

void ChunkedUploads::drop(const RemotePath& path)
{
    auto row = m_db.query("SELECT blob FROM uploads WHERE account_id = ?1 AND path = ?2", m_space.account().id,
        path.str());
    if (row.step()) {
        std::error_code ignored;
        std::filesystem::remove(m_store.partialPath(row.text(0)), ignored);
    }
    m_db.run("DELETE FROM uploads WHERE account_id = ?1 AND path = ?2", m_space.account().id, path.str());
}

ChunkResult ChunkedUploads::receive(const Chunk& chunk)
{
    if (chunk.abort) {
        drop(chunk.path);
        return {};
    }
    if (chunk.path.isRoot() || chunk.path.isTrash())
        throw ApiError::badRequest("The root and the trash folder cannot be replaced");
    Partial partial = prepare(chunk);
    checkQuota(static_cast<std::int64_t>(chunk.data.size()) - (partial.received - chunk.offset));
    append(partial, chunk);
    partial.received = chunk.offset + static_cast<std::int64_t>(chunk.data.size());
    save(chunk.path, partial);
    if (chunk.eof)
        return commit(chunk, partial);
    return ChunkResult {static_cast<std::int64_t>(chunk.data.size()), std::nullopt, std::nullopt};
}

ChunkedUploads::Partial ChunkedUploads::prepare(const Chunk& chunk)
{
    if (chunk.offset < 0)
        throw ApiError::badRequest("Negative offset");
    if (chunk.offset == 0) {
        drop(chunk.path);
        return Partial {DataStore::newId(), 0, chunk.gzipped};
    }
    auto partial = find(chunk.path);
    if (!partial)
        throw ApiError::conflict("No upload of " + chunk.path.str() + " is in progress; start at offset 0");
    if (chunk.offset > partial->received)
        throw ApiError::conflict("Offset " + std::to_string(chunk.offset) + " is past the "
            + std::to_string(partial->received) + " bytes received");
    return *partial;
}

void ChunkedUploads::checkQuota(std::int64_t extraBytes)
{
    if (extraBytes > 0 && m_space.usedBytes() + extraBytes > m_space.account().quota)
        throw ApiError(kStatusQuotaExceeded, "Storage space exhausted");
}

void ChunkedUploads::append(const Partial& partial, const Chunk& chunk)
{
    FileDescriptor fd(::open(m_store.partialPath(partial.blob).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        throw std::runtime_error("cannot open an upload");
    // A repeated chunk replaces whatever followed its offset.
    if (::ftruncate(fd.get(), chunk.offset) != 0)
        throw std::runtime_error("cannot cut an upload");
    writeAll(fd.get(), chunk.data, chunk.offset);
    if (chunk.eof && ::fsync(fd.get()) != 0)
        throw std::runtime_error("cannot flush an upload");
}

ChunkResult ChunkedUploads::commit(const Chunk& chunk, const Partial& partial)
{
    const std::string blob = DataStore::newId();
    const std::string partialPath = m_store.partialPath(partial.blob);
    const std::string blobPath = m_store.blobPath(blob);
    if (partial.gzipped) {
        if (!Gzip::decompressFile(partialPath, blobPath)) {
            drop(chunk.path);
            throw ApiError::badRequest("The upload of " + chunk.path.str() + " is not gzip data");
        }
    } else if (std::rename(partialPath.c_str(), blobPath.c_str()) != 0) {
        throw std::runtime_error("cannot commit an upload");
    }
    const NewContent content = describe(blob, blobPath, chunk.mtime.value_or(now()));
    try {
        // The partial bytes stop counting once the version exists.
        checkQuota(content.size - partial.received);
        drop(chunk.path);
        const Version version = m_space.commitContent(chunk.path, content);
        return ChunkResult {static_cast<std::int64_t>(chunk.data.size()), m_space.find(chunk.path), version};
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(blobPath, ignored);
        drop(chunk.path);
        throw;
    }
}

} // namespace devserver
