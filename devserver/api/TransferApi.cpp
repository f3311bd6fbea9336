/*
 * Moves file contents between clients and the blob store. Uploads are unpacked from the request
 * into a chunk and handed to context.uploads, which decides when a version is complete. The three
 * reading calls first settle which stored version is meant, under context.lock, and then read its
 * blob without the lock, so a long transfer does not block the database. They differ in the form
 * of the answer: a streamed body, Base64 in JSON, or a delta.
 */
#include "devserver/api/TransferApi.h"

#include "devserver/api/ReplyFields.h"
#include "devserver/content/RsyncDelta.h"
#include "devserver/server/ApiError.h"
#include "devserver/server/Reply.h"
#include "devserver/store/ChunkedUploads.h"

#include <QByteArray>

#include <httplib.h>

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace devserver {

namespace {

constexpr const char* kOctetStream = "application/octet-stream";
constexpr std::size_t kStreamPieceBytes = 1 << 16;
constexpr std::int64_t kMaxChunkDownloadBytes = 64 << 20;

// The item and content that a download names: the current version of a file,
// or with "isVersion" the stored version its path names. Looked up under the
// database lock; the content itself is read outside it.
std::pair<Item, Version> contentToSend(ApiCall& call, ServerContext& context)
{
    std::lock_guard lock(context.lock);
    if (call.params.flag("isVersion"))
        return call.space.requireVersion(call.params.requireText("filepath"));
    const RemotePath path = call.params.path("filepath");
    const Item item = call.space.require(path);
    // Anything but a file gets no version here, so folders and files without content in store
    // share the one refusal below.
    auto version = item.isFile() ? call.space.currentVersion(item) : std::nullopt;
    if (!version)
        throw ApiError::badRequest(path.str() + " is not a file");
    return {item, *version};
}

// Shared ownership lets the descriptor live as long as the last copy of a callback that holds it;
// the deleter then closes it. A unique owner would not do, because httplib keeps its content
// provider in a std::function, which needs a copyable callable.
std::shared_ptr<int> openContent(ServerContext& context, const Version& version)
{
    const int fd = ::open(context.store.blobPath(version.blob).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("content file missing");
    return std::shared_ptr<int>(new int(fd), [](int* owned) {
        ::close(*owned);
        delete owned;
    });
}

// One pread may return less than was asked for, so it is repeated until the range is full. End of
// file or an error stops the loop, and the result is then shorter than `length`. The descriptor's
// own position is neither used nor moved.
std::string readRange(int fd, std::int64_t offset, std::int64_t length)
{
    std::string data(static_cast<std::size_t>(length), '\0');
    std::size_t filled = 0;
    while (filled < data.size()) {
        const ssize_t got = ::pread(fd, data.data() + filled, data.size() - filled, offset + filled);
        if (got <= 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    data.resize(filled);
    return data;
}

} // namespace

void TransferApi::install(ApiRouter& router)
{
    ServerContext& context = router.context();
    constexpr auto kOwnLocking = ApiRouter::Locking::Own;
    router.post("/api/2/qss/upload_chunk", [&context](ApiCall& call) { uploadChunk(call, context); }, kOwnLocking);
    router.get("/api/2/qss/download", [&context](ApiCall& call) { download(call, context); }, kOwnLocking);
    router.get("/api/2/qss/download_chunk", [&context](ApiCall& call) { downloadChunk(call, context); },
        kOwnLocking);
    router.post("/api/2/qss/delta", [&context](ApiCall& call) { delta(call, context); }, kOwnLocking);
}

void TransferApi::uploadChunk(ApiCall& call, ServerContext& context)
{
    Chunk chunk;
    chunk.path = call.params.path("filepath");
    chunk.abort = call.params.flag("abort");
    // An abort carries no data position, so "offset" is required only of real chunks.
    chunk.offset = chunk.abort ? 0 : call.params.requireInteger("offset");
    chunk.eof = call.params.flag("eof");
    chunk.gzipped = call.params.flag("gzipped");
    chunk.mtime = call.params.number("mtime");
    chunk.uploadId = call.params.text("upload_id");
    // An empty "upload_id" counts as none given, so the receiver has a single case to tell apart.
    if (chunk.uploadId && chunk.uploadId->empty())
        chunk.uploadId.reset();
    chunk.data = call.request.body;
    const ChunkResult result = context.uploads.receive(call.space.account(), chunk);
    QJsonObject body {{"written", static_cast<qint64>(result.written)}};
    // Version fields are added only when this chunk produced a version. Both result.file and
    // result.version are dereferenced then, so the receiver must set them together.
    if (result.version)
        fields::merge(body, fields::version(call.space, *result.file, *result.version));
    reply::success(call.response, body);
}

void TransferApi::download(ApiCall& call, ServerContext& context)
{
    const auto [item, version] = contentToSend(call, context);
    call.response.status = 200;
    // Empty content is answered directly, without opening a blob or setting up a provider.
    if (version.size == 0) {
        call.response.set_content("", kOctetStream);
        return;
    }
    auto fd = openContent(context, version);
    // The provider runs after this method has returned, so it captures the shared descriptor and
    // nothing from the call. Each run sends at most 64 KiB, and httplib calls it again with the
    // advanced offset. An empty piece returns false, which ends the transfer instead of asking for
    // the same range forever.
    call.response.set_content_provider(static_cast<std::size_t>(version.size), kOctetStream,
        [fd](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            const std::string piece = readRange(*fd, static_cast<std::int64_t>(offset),
                static_cast<std::int64_t>(std::min(length, kStreamPieceBytes)));
            return !piece.empty() && sink.write(piece.data(), piece.size());
        });
}

void TransferApi::downloadChunk(ApiCall& call, ServerContext& context)
{
    const auto [item, version] = contentToSend(call, context);
    const std::int64_t offset = call.params.requireInteger("offset");
    const std::int64_t length = call.params.requireInteger("length");
    if (offset < 0 || length < 0)
        throw ApiError::badRequest("Negative offset or length");
    // With a size of 10, offset 8 and length 5 leave 2 available, so 2 bytes go out and "eof" is
    // true. Offset 12 leaves 0 available and gives empty data, also with "eof" true.
    const std::int64_t available = std::max<std::int64_t>(0, version.size - offset);
    // A request above 64 MiB is cut to that size; "eof" stays false while content remains, so the
    // client knows to ask again from the next offset.
    const std::int64_t count = std::min({length, available, kMaxChunkDownloadBytes});
    const std::string data = count > 0 ? readRange(*openContent(context, version), offset, count) : std::string();
    reply::success(call.response,
        QJsonObject {
            {"data", QString::fromLatin1(QByteArray::fromStdString(data).toBase64())},
            {"eof", offset + count >= version.size},
        });
}

void TransferApi::delta(ApiCall& call, ServerContext& context)
{
    const auto [item, version] = contentToSend(call, context);
    // The request body is the signature of the client's copy, and the delta leads from that copy
    // to the stored version chosen above.
    auto delta = RsyncDelta::fromSignature(call.request.body, context.store.blobPath(version.blob));
    if (!delta)
        throw ApiError::badRequest("The body is not an rsync signature");
    call.response.status = 200;
    call.response.set_content(*delta, kOctetStream);
}

} // namespace devserver
