/*
 * Takes upload chunks from receive through to a committed version. receive finds the Upload for an
 * account and path, holds its mutex for the whole chunk, then starts or checks the upload, writes
 * the bytes and either persists its row or commits. Each Upload keeps count of what it has
 * reserved in AccountUsage, and discard is the one place that gives everything back: files, row
 * and reservation. The locks are taken in the order upload, then database, and discard locks the
 * database itself when a row exists.
 */
#include "devserver/store/ChunkedUploads.h"

#include "devserver/content/GzipInflater.h"
#include "devserver/server/ApiError.h"
#include "devserver/store/ContentFile.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace devserver {

namespace {

constexpr int kStatusQuotaExceeded = 403;
constexpr std::size_t kReinflatePieceBytes = 1 << 20;
constexpr const char* kInflatedSuffix = "-content";

double now()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void removeFile(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

} // namespace

struct ChunkedUploads::Upload {
    std::mutex mutex;
    bool active = false;    // an upload is in progress
    bool persisted = false; // it has a row, so it survives a restart
    std::string blob;
    bool gzipped = false;
    std::optional<std::string> uploadId;
    std::unique_ptr<ContentFile> wire;      // the bytes as they came
    std::unique_ptr<ContentFile> inflated;  // a gzipped upload's content so far
    std::unique_ptr<GzipInflater> inflater; // none: inflate the wire bytes again
    std::int64_t reserved = 0;              // bytes it holds against the quota
};

ChunkedUploads::~ChunkedUploads() = default;

// The shared pointer keeps the Upload alive while a caller waits for its mutex, even after the
// table has let go of it.
std::shared_ptr<ChunkedUploads::Upload> ChunkedUploads::acquire(const Key& key)
{
    std::lock_guard lock(m_mutex);
    auto& slot = m_uploads[key];
    if (!slot)
        slot = std::make_shared<Upload>();
    return slot;
}

// New references are handed out only by acquire, under the same m_mutex, so a count of 2 cannot
// rise during the test. An active upload stays in the table to await its next chunk.
void ChunkedUploads::releaseIfIdle(const Key& key, const std::shared_ptr<Upload>& upload)
{
    std::lock_guard lock(m_mutex);
    // Held by the table and the caller only: nobody else can reach it now.
    if (upload.use_count() == 2 && !upload->active)
        m_uploads.erase(key);
}

ChunkResult ChunkedUploads::receive(const Account& account, const Chunk& chunk)
{
    if (chunk.path.isRoot() || chunk.path.isTrash())
        throw ApiError::badRequest("The root and the trash folder cannot be replaced");
    if (chunk.offset < 0)
        throw ApiError::badRequest("Negative offset");
    const Key key {account.id, chunk.path.str()};
    const auto upload = acquire(key);
    // Declared before the lock below and therefore destroyed after it: the upload's mutex is
    // already free when the entry may be erased, also when an exception leaves this method.
    struct Release {
        ChunkedUploads& uploads;
        const Key& key;
        const std::shared_ptr<Upload>& upload;
        ~Release() { uploads.releaseIfIdle(key, upload); }
    } release {*this, key, upload};
    std::lock_guard hold(upload->mutex);
    if (chunk.abort) {
        discard(account, chunk.path, *upload);
        return {};
    }
    // Two absent identifiers compare equal, so chunks without a name continue an upload without
    // one.
    const bool continuesActive = upload->active && upload->uploadId == chunk.uploadId;
    // Covers a client that missed the answer to its last chunk. The upload is no longer active
    // then, so a chunk at offset 500 would end in a conflict and one at offset 0 would make a
    // second version.
    if (chunk.eof && chunk.uploadId && !continuesActive) {
        if (auto again = repeatedLastChunk(account, chunk))
            return *again;
    }
    if (chunk.offset == 0)
        start(account, chunk, *upload);
    else
        checkContinuation(chunk, *upload);
    write(account, chunk, *upload);
    if (chunk.eof)
        return commit(account, chunk, *upload);
    // The row is written once, after the first chunk is on disk; an upload that fits in one chunk
    // never gets one.
    if (!upload->persisted)
        persist(account, chunk, *upload);
    return ChunkResult {static_cast<std::int64_t>(chunk.data.size()), std::nullopt, std::nullopt};
}

void ChunkedUploads::resumeStored()
{
    auto rows = m_store.db().query("SELECT account_id, path, blob, gzipped, upload_id FROM uploads");
    while (rows.step()) {
        const std::string blob = rows.text(2);
        if (!std::filesystem::exists(m_store.partialPath(blob)))
            continue;
        auto upload = std::make_shared<Upload>();
        upload->active = upload->persisted = true;
        upload->blob = blob;
        upload->gzipped = rows.int64(3) != 0;
        upload->uploadId = rows.optionalText(4);
        // The file's own length tells how far the upload came, since the received column is
        // written with the first chunk only.
        upload->wire = std::make_unique<ContentFile>(m_store.partialPath(blob));
        // A gzipped upload is inflated again from its wire bytes at its next chunk.
        if (upload->gzipped)
            upload->inflated = std::make_unique<ContentFile>(m_store.partialPath(blob + kInflatedSuffix));
        // Taken before the restart already: counted whatever the quota says now.
        upload->reserved = upload->wire->size();
        m_usage.reserve(rows.int64(0), std::numeric_limits<std::int64_t>::max(), upload->reserved);
        m_uploads[Key {rows.int64(0), rows.text(1)}] = std::move(upload);
    }
}

// Also works on an Upload that was never started, where there is no row, no file and nothing
// reserved. While persisted is set it locks the database, so the caller must not hold that lock.
void ChunkedUploads::discard(const Account& account, const RemotePath& path, Upload& upload)
{
    if (upload.persisted) {
        std::lock_guard lock(m_store.mutex());
        m_store.db().run("DELETE FROM uploads WHERE account_id = ?1 AND path = ?2", account.id, path.str());
    }
    if (upload.wire)
        removeFile(upload.wire->path());
    if (upload.inflated)
        removeFile(upload.inflated->path());
    m_usage.release(account.id, upload.reserved);
    upload.reserved = 0;
    upload.wire.reset();
    upload.inflated.reset();
    upload.inflater.reset();
    upload.active = upload.persisted = false;
}

void ChunkedUploads::start(const Account& account, const Chunk& chunk, Upload& upload)
{
    // Frees the row, files and reservation of an earlier attempt before the new blob name
    // overwrites the only reference to them.
    discard(account, chunk.path, upload);
    upload.blob = DataStore::newId();
    upload.gzipped = chunk.gzipped;
    upload.uploadId = chunk.uploadId;
    upload.wire = std::make_unique<ContentFile>(m_store.partialPath(upload.blob));
    if (upload.gzipped) {
        upload.inflated = std::make_unique<ContentFile>(m_store.partialPath(upload.blob + kInflatedSuffix));
        upload.inflater = std::make_unique<GzipInflater>();
    }
    upload.active = true;
}

void ChunkedUploads::checkContinuation(const Chunk& chunk, Upload& upload)
{
    if (!upload.active)
        throw ApiError::conflict("No upload of " + chunk.path.str() + " is in progress; start at offset 0");
    if (upload.uploadId != chunk.uploadId)
        throw ApiError::conflict("The upload of " + chunk.path.str() + " in progress is another one");
    // With 100 bytes received, offset 100 continues, 40 replaces the tail and 101 would leave a
    // gap.
    if (chunk.offset > upload.wire->size())
        throw ApiError::conflict("Offset " + std::to_string(chunk.offset) + " is past the "
            + std::to_string(upload.wire->size()) + " bytes received");
}

void ChunkedUploads::reserve(const Account& account, Upload& upload, std::int64_t bytes)
{
    if (!m_usage.reserve(account.id, account.quota, bytes))
        throw ApiError(kStatusQuotaExceeded, "Storage space exhausted");
    // Counted only once AccountUsage has agreed, so a refusal leaves nothing for discard to give
    // back.
    upload.reserved += bytes;
}

void ChunkedUploads::write(const Account& account, const Chunk& chunk, Upload& upload)
{
    if (!upload.gzipped) {
        writePlain(account, chunk, upload);
        return;
    }
    // Half-inflated data cannot be continued: a refused gzipped chunk ends its upload.
    try {
        writeGzipped(account, chunk, upload);
    } catch (...) {
        discard(account, chunk.path, upload);
        throw;
    }
}

void ChunkedUploads::writePlain(const Account& account, const Chunk& chunk, Upload& upload)
{
    // Reserves the change in file length, which may be negative: with 100 bytes held, 20 bytes at
    // offset 60 leave 80, so 20 are given back.
    reserve(account, upload, chunk.offset + static_cast<std::int64_t>(chunk.data.size()) - upload.wire->size());
    upload.wire->writeAt(chunk.offset, chunk.data);
}

void ChunkedUploads::writeGzipped(const Account& account, const Chunk& chunk, Upload& upload)
{
    // The inflater's state cannot be wound back. If 300 wire bytes had given 1000 bytes of
    // content, 1300 are reserved; a chunk at offset 200 cuts that to 200, and the replay reserves
    // its output anew through inflate. The wire bytes were accepted before, so they are taken back
    // without a quota limit.
    if (chunk.offset < upload.wire->size() || !upload.inflater) {
        // A chunk sent again, or a restart: inflate what stays from the start.
        upload.wire->truncate(chunk.offset);
        m_usage.release(account.id, upload.reserved);
        upload.reserved = upload.wire->size();
        m_usage.reserve(account.id, std::numeric_limits<std::int64_t>::max(), upload.reserved);
        upload.inflated->truncate(0);
        upload.inflater = std::make_unique<GzipInflater>();
        // The wire file was cut to chunk.offset above, so the last read comes back short and does
        // not run into replaced bytes.
        for (std::int64_t offset = 0; offset < chunk.offset; offset += kReinflatePieceBytes)
            inflate(account, upload, upload.wire->readAt(offset, kReinflatePieceBytes));
    }
    // Wire bytes and inflated bytes both count while the upload runs, as both files lie on disk.
    reserve(account, upload, static_cast<std::int64_t>(chunk.data.size()));
    upload.wire->writeAt(chunk.offset, chunk.data);
    inflate(account, upload, chunk.data);
}

// The limit applies to one call, not to the whole upload. The check and the reservation come
// before the append, so a small chunk that expands enormously stops before the excess reaches the
// disk.
void ChunkedUploads::inflate(const Account& account, Upload& upload, std::string_view data)
{
    std::int64_t produced = 0;
    const bool isGzip = upload.inflater->feed(data, [&](std::string_view piece) {
        produced += static_cast<std::int64_t>(piece.size());
        if (produced > kMaxInflatedChunkBytes)
            throw ApiError::badRequest("A gzipped chunk inflates past the chunk limit");
        reserve(account, upload, static_cast<std::int64_t>(piece.size()));
        upload.inflated->append(piece);
    });
    if (!isGzip)
        throw ApiError::badRequest("The upload is not gzip data");
}

void ChunkedUploads::persist(const Account& account, const Chunk& chunk, Upload& upload)
{
    std::lock_guard lock(m_store.mutex());
    // Replaces a row left for the same path, such as one that resumeStored passed over because its
    // partial file was gone.
    m_store.db().run("INSERT OR REPLACE INTO uploads(account_id, path, blob, received, gzipped, upload_id) "
                     "VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
        account.id, chunk.path.str(), upload.blob, upload.wire->size(), upload.gzipped, upload.uploadId);
    upload.persisted = true;
}

std::optional<ChunkResult> ChunkedUploads::repeatedLastChunk(const Account& account, const Chunk& chunk)
{
    std::lock_guard lock(m_store.mutex());
    FileSpace space(m_store, account);
    const auto item = space.find(chunk.path);
    // The path may hold a directory or nothing by now; neither has a version to answer with.
    const auto version = item && item->isFile() ? space.currentVersion(*item) : std::nullopt;
    if (!version || version->uploadId != chunk.uploadId)
        return std::nullopt;
    return ChunkResult {static_cast<std::int64_t>(chunk.data.size()), item, version};
}

ChunkResult ChunkedUploads::commit(const Account& account, const Chunk& chunk, Upload& upload)
{
    // Gzip data cut short still inflates without an error up to the cut, so the end of the member
    // has to be checked before the content becomes a version.
    if (upload.gzipped && !upload.inflater->atMemberEnd()) {
        discard(account, chunk.path, upload);
        throw ApiError::badRequest("The upload of " + chunk.path.str() + " ends inside its gzip data");
    }
    ContentFile& content = upload.gzipped ? *upload.inflated : *upload.wire;
    // Digests are made when first asked for (most versions are never asked about).
    NewContent newContent {DataStore::newId(), content.size(), chunk.mtime.value_or(now()), {}, {}, upload.uploadId};
    const std::string blobPath = m_store.blobPath(newContent.blob);
    // The file is in place before the transaction begins, so a committed version does not name a
    // blob that is yet to be moved. The handler below removes it if the transaction fails.
    if (std::rename(content.path().c_str(), blobPath.c_str()) != 0)
        throw std::runtime_error("cannot commit an upload");
    if (upload.gzipped)
        removeFile(upload.wire->path());
    // The partial files are gone from their old paths. Clearing the pointers leaves discard only
    // the row and the reservation to deal with.
    upload.wire.reset();
    upload.inflated.reset();
    try {
        std::lock_guard lock(m_store.mutex());
        Database::Transaction transaction(m_store.db());
        if (upload.persisted)
            m_store.db().run("DELETE FROM uploads WHERE account_id = ?1 AND path = ?2", account.id, chunk.path.str());
        FileSpace space(m_store, account, &m_usage);
        const Version version = space.commitContent(chunk.path, newContent);
        const auto file = space.find(chunk.path);
        transaction.commit();
        // The row went with the transaction. Were the flag still set, discard would lock the
        // database mutex a second time while it is held here.
        upload.persisted = false;
        discard(account, chunk.path, upload);
        return ChunkResult {static_cast<std::int64_t>(chunk.data.size()), file, version};
    } catch (...) {
        // The database lock is released by now; the upload ends here.
        removeFile(blobPath);
        // When the failure came before the commit, persisted is still set and discard deletes the
        // row itself.
        discard(account, chunk.path, upload);
        throw;
    }
}

} // namespace devserver
