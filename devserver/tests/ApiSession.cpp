/*
 * Wraps an HTTP client so that tests can call the server as one account, and decodes what the
 * server's snapshot jobs return. Calls add the account's credentials and then go through the form,
 * JSON, GET or byte-upload path; the file helpers are thin layers over these. An upload is cut
 * into consecutive chunks, and its reply is that of the last chunk sent. Snapshot results go
 * through decodeJobResult first and parseTextSnapshot second.
 */
#include "ApiSession.h"

#include <QByteArray>

#include <gtest/gtest.h>
#include <zlib.h>

namespace devserver::testing {

namespace {

// For zlib, 15 is the largest window and adding 16 selects the gzip wrapper, hence 31. Both
// directions use it, so header and trailer are gzip's rather than zlib's own.
constexpr int kGzipWindowBits = 31;

} // namespace

ApiSession::ApiSession(HttpClient client, std::string userName, std::string password)
    : m_client(std::move(client)), m_userName(std::move(userName)), m_password(std::move(password))
{
}

ApiSession ApiSession::newAccount(DevServerProcess& server, qint64 quota)
{
    // Keeps names unique when one test makes several accounts on the shared server, as in "name-1"
    // and "name-2".
    static int counter = 0;
    // Null when no test is running, for example during suite-wide set-up; the name then starts
    // with "user".
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test ? test->name() : "user") + "-" + std::to_string(++counter);
    const std::string password = "secret password " + name;
    EXPECT_TRUE(server.addAccount(QString::fromStdString(name), QString::fromStdString(password), quota));
    return ApiSession(server.client(), name, password);
}

ApiSession ApiSession::onDevice(std::string device) const
{
    // Copies client, name and password; only the device sent as "uuid" differs.
    ApiSession other = *this;
    other.m_device = std::move(device);
    return other;
}

HttpParams ApiSession::withCredentials(HttpParams params) const
{
    params.emplace_back("username", m_userName);
    params.emplace_back("password", m_password);
    params.emplace_back("secret", "0123456789abcdef0123456789abcdef");
    params.emplace_back("uuid", m_device);
    return params;
}

HttpResponse ApiSession::form(const std::string& path, HttpParams params) const
{
    return m_client.postForm(path, withCredentials(std::move(params)));
}

HttpResponse ApiSession::json(const std::string& path, QJsonObject object) const
{
    // insert() replaces a value already under the same key, so the session's credentials win over
    // the caller's. Unlike the other forms, this one sends no "uuid".
    object.insert("username", QString::fromStdString(m_userName));
    object.insert("password", QString::fromStdString(m_password));
    object.insert("secret", "0123456789abcdef0123456789abcdef");
    return m_client.postJson(path, object);
}

HttpResponse ApiSession::get(const std::string& path, HttpParams query) const
{
    return m_client.get(path, withCredentials(std::move(query)));
}

HttpResponse ApiSession::chunk(HttpParams query, const std::string& bytes) const
{
    return m_client.postBytes("api/2/qss/upload_chunk", withCredentials(std::move(query)), bytes);
}

HttpResponse ApiSession::upload(const std::string& path, const std::string& content, UploadOptions options) const
{
    // Compressed as a whole before it is cut, so chunk sizes and offsets count compressed bytes.
    const std::string wire = options.gzipped ? gzip(content) : content;
    std::size_t offset = 0;
    HttpResponse last;
    // The body runs at least once, so empty content still sends one empty chunk with eof set and
    // the file gets created.
    do {
        const std::string piece = wire.substr(offset, options.chunkBytes);
        // With "12345" and chunks of 4, offset 0 sends 4 bytes with eof false, and offset 4 sends
        // 1 byte with eof true. The chunk size must be above 0, or the offset would never advance.
        const bool eof = offset + piece.size() >= wire.size();
        last = chunk({{"filepath", path}, {"offset", std::to_string(offset)}, {"data_type", "raw/plain"},
                         {"eof", eof ? "true" : "false"}, {"resumable", "false"},
                         {"gzipped", options.gzipped ? "true" : "false"}, {"mtime", std::to_string(options.mtime)}},
            piece);
        // Stops at the first refusal, so the caller sees that reply and no later chunk is sent.
        if (last.status != 200)
            return last;
        offset += piece.size();
    } while (offset < wire.size());
    return last;
}

HttpResponse ApiSession::download(const std::string& path, bool isVersion) const
{
    HttpParams query {{"filepath", path}};
    if (isVersion)
        query.emplace_back("isVersion", "true");
    return get("api/2/qss/download", query);
}

HttpResponse ApiSession::mkdir(const std::string& path) const
{
    return form("api/1/qss/mkdir", {{"dirpath", path}, {"with_parents", "true"}});
}

QJsonObject ApiSession::exists(const std::string& path) const
{
    return form("api/1/qss/file_exists", {{"filepath", path}}).envelopeBody();
}

ParsedSnapshot parseTextSnapshot(const std::string& text)
{
    ParsedSnapshot snapshot;
    std::size_t at = 0;
    // Reads up to the next bar and steps past it. Each number in a record, the last included, must
    // therefore end in a bar.
    auto field = [&] {
        const auto bar = text.find('|', at);
        const std::string value = text.substr(at, bar - at);
        at = bar + 1;
        return value;
    };
    while (at < text.size()) {
        // The path is taken by length because it may itself contain bars or newlines. No separator
        // follows it: "2|/a5|2|17|18|" gives the path "/a" and the record "5|2|17".
        const std::size_t length = std::stoul(field());
        const std::string path = text.substr(at, length);
        at += length;
        const std::string size = field();
        const std::string type = field();
        const std::string mtime = field();
        field(); // second time
        snapshot.order.push_back(path);
        // A path listed twice would appear twice in the order, while the map keeps its last
        // record.
        snapshot.records[path] = size + "|" + type + "|" + mtime;
    }
    return snapshot;
}

std::string decodeJobResult(const std::string& base64)
{
    const QByteArray compressed = QByteArray::fromBase64(QByteArray::fromStdString(base64));
    z_stream stream {};
    inflateInit2(&stream, kGzipWindowBits);
    // Room for 1 MiB of text. A longer snapshot does not reach the end of the stream and fails the
    // expectation below.
    std::string out(1 << 20, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    EXPECT_EQ(result, Z_STREAM_END);
    return out;
}

std::string gzip(const std::string& data)
{
    z_stream stream {};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete;
    // the string is then cut to the bytes written.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

} // namespace devserver::testing
