// Moving contents: chunked upload (plain and gzipped, resumed, repeated,
// aborted, cut), whole-file and version download, download by chunk, delta.
#include "ApiSession.h"
#include "SharedServer.h"

#include <gtest/gtest.h>
#include <librsync.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace devserver::testing {
namespace {

// Gives the same bytes for the same length. The values start 7, 138, 18 and repeat after 251
// bytes, a prime that divides none of the chunk sizes used here, so a chunk that is lost, doubled
// or put in the wrong place changes the content instead of hiding in the pattern.
std::string bytesOfLength(std::size_t length)
{
    std::string data(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        data[i] = static_cast<char>((i * 131 + 7) % 251);
    return data;
}

// One upload to try: `length` bytes of content, the chunk size handed to the session's upload, and
// whether it goes gzipped. `name` becomes the end of the test's name, so it must be unique and
// hold only characters GoogleTest accepts there.
struct UploadCase {
    const char* name;
    std::size_t length;
    std::size_t chunkBytes;
    bool gzipped;
};

class UploadRoundTrip : public ::testing::TestWithParam<UploadCase> { };

TEST_P(UploadRoundTrip, downloadGivesBackTheSameBytes)
{
    const UploadCase& c = GetParam();
    ApiSession session = ApiSession::newAccount(sharedServer());
    const std::string content = bytesOfLength(c.length);
    // The modification time has a fraction on purpose: a half is exact in binary, so the
    // comparison below is not blurred by rounding, and a time kept in whole seconds would fail it.
    const HttpResponse last = session.upload("/in/dir/file.bin", content, {c.chunkBytes, c.gzipped, 1700000000.5});
    ASSERT_EQ(last.status, 200) << last.body;
    EXPECT_EQ(last.envelopeBody().value("version_size").toInteger(), static_cast<qint64>(c.length));

    const HttpResponse download = session.download("/in/dir/file.bin");
    ASSERT_EQ(download.status, 200);
    EXPECT_EQ(download.body, content);
    const QJsonObject info = session.exists("/in/dir/file.bin");
    EXPECT_TRUE(info.value("exists").toBool());
    EXPECT_EQ(info.value("size").toInteger(), static_cast<qint64>(c.length));
    EXPECT_DOUBLE_EQ(info.value("mtime").toDouble(), 1700000000.5);
    // The test never makes this folder itself, so the upload has to create the missing parents.
    EXPECT_TRUE(session.exists("/in/dir").value("directory").toBool());
}

// The sizes sit on the edges of chunking: nothing at all, less than a chunk, 12 bytes as three
// full chunks of 4, 13 bytes with one byte left over, and content smaller than a single chunk. The
// gzipped cases cover many small slices and an empty file, whose gzip form is still not empty.
INSTANTIATE_TEST_SUITE_P(Sizes, UploadRoundTrip,
    ::testing::Values(UploadCase {"empty", 0, 4, false}, UploadCase {"oneByte", 1, 4, false},
        UploadCase {"exactChunks", 12, 4, false}, UploadCase {"remainder", 13, 4, false},
        UploadCase {"oneChunk", 70000, 1 << 20, false}, UploadCase {"gzippedSlices", 5000, 64, true},
        UploadCase {"gzippedEmpty", 0, 64, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The offset counts bytes as they are sent, so for a gzipped upload it is a position in the
// compressed stream, not in the file. The chunk with `eof` true completes the upload.
HttpParams chunkQuery(const std::string& path, std::int64_t offset, bool eof)
{
    return {{"filepath", path}, {"offset", std::to_string(offset)}, {"eof", eof ? "true" : "false"}};
}

// Follows the upload's length through each step: 4 bytes, then 8, then a repeat at offset 4 that
// drops XXXX and ends at 8 again. Offset 12 would leave a gap of 4 bytes and gets 409, and "ij" at
// offset 8 completes 10 bytes.
TEST(Upload, repeatedChunkReplacesTheTailAndOffsetPastTheEndIsRefused)
{
    ApiSession session = ApiSession::newAccount(sharedServer());
    ASSERT_EQ(session.chunk(chunkQuery("/f", 0, false), "abcd").status, 200);
    ASSERT_EQ(session.chunk(chunkQuery("/f", 4, false), "XXXX").status, 200);
    // The reply to the second chunk was lost: the client sends it again.
    const HttpResponse again = session.chunk(chunkQuery("/f", 4, false), "efgh");
    ASSERT_EQ(again.status, 200);
    // `written` counts the bytes of this chunk, 4, not the 8 that the upload holds by now.
    EXPECT_EQ(again.envelopeBody().value("written").toInt(), 4);
    EXPECT_EQ(session.chunk(chunkQuery("/f", 12, false), "zz").status, 409);
    // Success here also shows that the refused chunk left the upload as it was, still 8 bytes
    // long.
    ASSERT_EQ(session.chunk(chunkQuery("/f", 8, true), "ij").status, 200);
    EXPECT_EQ(session.download("/f").body, "abcdefghij");
}

TEST(Upload, cutOrAbortedUploadNeverReplacesTheStoredFile)
{
    ApiSession session = ApiSession::newAccount(sharedServer());
    ASSERT_EQ(session.upload("/keep.txt", "old content").status, 200);
    // No chunk with `eof` follows, so the three bytes must stay apart from the stored file, which
    // the next download still finds unchanged.
    ASSERT_EQ(session.chunk(chunkQuery("/keep.txt", 0, false), "new").status, 200);
    EXPECT_EQ(session.download("/keep.txt").body, "old content");

    const HttpResponse abort = session.chunk({{"filepath", "/keep.txt"}, {"offset", "0"}, {"abort", "true"}}, "");
    ASSERT_EQ(abort.status, 200);
    EXPECT_EQ(abort.envelopeBody().value("written").toInt(), 0);
    // The aborted upload is gone: continuing it is refused.
    EXPECT_EQ(session.chunk(chunkQuery("/keep.txt", 3, true), "x").status, 409);
    EXPECT_EQ(session.download("/keep.txt").body, "old content");
}

// Uses a server of its own, because restarting the shared one would disturb the state and
// connections other tests rely on.
TEST(Upload, uploadInProgressSurvivesARestart)
{
    DevServerProcess server;
    ASSERT_TRUE(server.start());
    ApiSession session(server.client(), server.userName().toStdString(), server.password().toStdString());
    ASSERT_EQ(session.upload("/stays.txt", "kept across restarts").status, 200);
    ASSERT_EQ(session.chunk(chunkQuery("/half.txt", 0, false), "first ").status, 200);

    QString error;
    ASSERT_TRUE(server.restart(&error)) << error.toStdString();
    ApiSession again(server.client(), session.userName(), session.password());
    EXPECT_EQ(again.download("/stays.txt").body, "kept across restarts");
    // Offset 6 is the length of "first ", so it is accepted only if the server still has those six
    // bytes after the restart.
    ASSERT_EQ(again.chunk(chunkQuery("/half.txt", 6, true), "second").status, 200);
    EXPECT_EQ(again.download("/half.txt").body, "first second");
}

// Here the server must carry more than the received bytes over a repeat and a restart: inflating
// the last third depends on everything before it. Were the repeated chunk fed on into the same
// stream, the content would come out wrong.
TEST(Upload, gzippedUploadSurvivesARepeatedChunkAndARestart)
{
    DevServerProcess server;
    ASSERT_TRUE(server.start());
    const std::string content = bytesOfLength(50000);
    const std::string wire = gzip(content);
    const std::size_t third = wire.size() / 3;
    // Builds a new session on each call, so the same lambda works before and after the restart
    // without holding on to an old connection.
    auto send = [&](std::size_t from, std::size_t length, bool eof) {
        const ApiSession session(server.client(), server.userName().toStdString(), server.password().toStdString());
        HttpParams query = chunkQuery("/z.bin", static_cast<std::int64_t>(from), eof);
        query.emplace_back("gzipped", "true");
        return session.chunk(query, wire.substr(from, length));
    };
    ASSERT_EQ(send(0, third, false).status, 200);
    ASSERT_EQ(send(third, third, false).status, 200);
    // The reply to the second chunk was lost: it comes again, and the inflated content follows.
    ASSERT_EQ(send(third, third, false).status, 200);
    QString error;
    ASSERT_TRUE(server.restart(&error)) << error.toStdString();
    // The division by three rounds down, so the last chunk runs to the end of the data. With 1000
    // bytes, `third` is 333 and this chunk carries the 334 bytes from 666 on.
    const HttpResponse last = send(2 * third, std::string::npos, true);
    ASSERT_EQ(last.status, 200) << last.body;
    const ApiSession session(server.client(), server.userName().toStdString(), server.password().toStdString());
    EXPECT_EQ(session.download("/z.bin").body, content);
}

TEST(Upload, gzippedUploadThatIsNotGzipIsRefusedAndLeavesNothing)
{
    ApiSession session = ApiSession::newAccount(sharedServer());
    HttpParams query = chunkQuery("/bad.gz", 0, true);
    query.emplace_back("gzipped", "true");
    // The bad data comes in a chunk that is also the last, so the refusal must happen before
    // anything is stored under the path.
    EXPECT_EQ(session.chunk(query, "plain text, not gzip").status, 400);
    EXPECT_FALSE(session.exists("/bad.gz").value("exists").toBool());
}

TEST(Upload, gzippedChunksAreLimitedWhileTheyInflate)
{
    // A small quota, and a chunk far from the end that inflates past it: the
    // limit holds at once, not when the last chunk arrives.
    ApiSession small = ApiSession::newAccount(sharedServer(), 1 << 20);
    HttpParams query = chunkQuery("/bomb", 0, false);
    query.emplace_back("gzipped", "true");
    // The 4 MiB of zeros shrink to a few kilobytes, far below the 1 MiB quota, so 403 can only
    // come from counting inflated bytes. `eof` is false, which proves that the check does not wait
    // for the end.
    EXPECT_EQ(small.chunk(query, gzip(std::string(4 << 20, '\0'))).status, 403);
    // The refused upload is discarded as a whole, so there is nothing left to continue at any
    // offset but 0.
    EXPECT_EQ(small.chunk(chunkQuery("/bomb", 100, true), "x").status, 409);
    // What the refused upload took is free again.
    EXPECT_EQ(small.upload("/fits", std::string(900000, 'f'), {1 << 20, false, 1}).status, 200);

    // One chunk may inflate to no more than a plain chunk could carry.
    ApiSession large = ApiSession::newAccount(sharedServer());
    query = chunkQuery("/bomb", 0, true);
    query.emplace_back("gzipped", "true");
    // 300 MiB of zeros travel as a few hundred kilobytes. The expected status is 400 and not 403:
    // the chunk itself is at fault here, not the account's quota.
    EXPECT_EQ(large.chunk(query, gzip(std::string(300 << 20, '\0'))).status, 400);
    EXPECT_FALSE(large.exists("/bomb").value("exists").toBool());
}

// Two writers share one path but not one upload. A chunk at offset 0 with a new identifier takes
// the path over, and from then on chunks with another identifier, or with none, get 409 even when
// their offset is the right one.
TEST(Upload, anUploadBelongsToItsIdentifier)
{
    ApiSession session = ApiSession::newAccount(sharedServer());
    auto chunk = [&](const char* id, std::int64_t offset, bool eof, const std::string& data) {
        HttpParams query = chunkQuery("/shared.txt", offset, eof);
        query.emplace_back("upload_id", id);
        return session.chunk(query, data);
    };
    ASSERT_EQ(chunk("first", 0, false, "AAAA").status, 200);
    ASSERT_EQ(chunk("second", 0, false, "BBBB").status, 200);
    // The first writer's next chunk would splice its bytes into the second's file.
    EXPECT_EQ(chunk("first", 4, false, "AAAA").status, 409);
    // Offset 4 fits the second writer's upload exactly, so only the absent identifier can be the
    // ground for refusing this chunk.
    EXPECT_EQ(session.chunk(chunkQuery("/shared.txt", 4, false), "----").status, 409);
    const HttpResponse last = chunk("second", 4, true, "BBBB");
    ASSERT_EQ(last.status, 200) << last.body;
    EXPECT_EQ(session.download("/shared.txt").body, "BBBBBBBB");

    // The last chunk sent again (its reply was lost) answers the same version.
    const HttpResponse again = chunk("second", 4, true, "BBBB");
    ASSERT_EQ(again.status, 200) << again.body;
    // Equal version paths show that the repeat was recognised as the finished upload and did not
    // store a second version.
    EXPECT_EQ(again.envelopeBody().value("version_path"), last.envelopeBody().value("version_path"));
    EXPECT_EQ(again.envelopeBody().value("written").toInt(), 4);
}

// Runs the takeover rule under real concurrency. Which clients succeed depends on timing, so the
// test checks only what must hold in every order: a client told 200 has its own bytes stored, and
// the current file is one client's content in full.
TEST(Upload, clientsWritingOnePathAtOnceNeverSpliceTheirBytes)
{
    constexpr int kClients = 20;
    constexpr int kChunks = 4;
    const ApiSession owner = ApiSession::newAccount(sharedServer());
    std::vector<std::string> contents(kClients);
    // Both vectors get their full size before a thread starts. Each thread then touches just its
    // own element, so no lock is needed and no growth can move the elements under a running
    // thread.
    std::vector<HttpResponse> lastReplies(kClients);
    std::vector<std::thread> clients;
    for (int n = 0; n < kClients; ++n) {
        // Each client writes one letter, 'a' to 't', 400 times. A file mixed from two clients
        // would hold two letters and equal none of the contents.
        contents[n] = std::string(kChunks * 100, static_cast<char>('a' + n));
        clients.emplace_back([&, n] {
            // The threads share the owner's account, since a path is contested only within one
            // account, but each has a session of its own.
            const ApiSession session(sharedServer().client(), owner.userName(), owner.password());
            for (int k = 0; k < kChunks; ++k) {
                HttpParams query = chunkQuery("/contested.bin", k * 100, k == kChunks - 1);
                query.emplace_back("upload_id", "client-" + std::to_string(n));
                lastReplies[n] = session.chunk(query, contents[n].substr(k * 100, 100));
                // A refusal means that another client has taken the path over. This one gives up,
                // and its last reply keeps the refusing status, which the count below skips.
                if (lastReplies[n].status != 200)
                    return;
            }
        });
    }
    for (std::thread& client : clients)
        client.join();
    int successes = 0;
    for (int n = 0; n < kClients; ++n) {
        if (lastReplies[n].status != 200)
            continue;
        ++successes;
        const std::string version = lastReplies[n].envelopeBody().value("version_path").toString().toStdString();
        // Asks for the version rather than the path, because a client that finished later may
        // already have replaced the current file.
        EXPECT_EQ(owner.download(version, true).body, contents[n]) << n;
    }
    // The client whose first chunk arrives last is displaced by nobody, so at least one upload
    // must run to its end.
    EXPECT_GE(successes, 1);
    const std::string stored = owner.download("/contested.bin").body;
    EXPECT_NE(std::find(contents.begin(), contents.end(), stored), contents.end()) << stored;
}

// Covers both directions: a folder where the file should go, and a file where the path needs a
// folder.
TEST(Upload, aFolderInTheWayIsAConflict)
{
    ApiSession session = ApiSession::newAccount(sharedServer());
    ASSERT_EQ(session.mkdir("/taken").status, 200);
    EXPECT_EQ(session.upload("/taken", "x").status, 409);
    ASSERT_EQ(session.upload("/file", "x").status, 200);
    EXPECT_EQ(session.upload("/file/below", "x").status, 409);
}

// A folder is found but has no content to send, hence 400 where a missing path gives 404. When a
// version is asked for, both cases are simply unknown versions.
TEST(Download, missingFileFolderAndUnknownVersionAreErrors)
{
    ApiSession session = ApiSession::newAccount(sharedServer());
    ASSERT_EQ(session.mkdir("/folder").status, 200);
    EXPECT_EQ(session.download("/nothing").status, 404);
    EXPECT_EQ(session.download("/folder").status, 400);
    EXPECT_EQ(session.download("/nothing#1", true).status, 404);
    EXPECT_EQ(session.download("/folder#x", true).status, 404);
}

TEST(Download, aVersionIsAnsweredOnlyForItsOwnFile)
{
    ApiSession session = ApiSession::newAccount(sharedServer());
    const HttpResponse a = session.upload("/a.txt", "bytes of a");
    const HttpResponse b = session.upload("/docs/b.txt", "bytes of b");
    ASSERT_EQ(a.status, 200);
    ASSERT_EQ(b.status, 200);
    const std::string versionOfA = a.envelopeBody().value("version_path").toString().toStdString();
    const std::string versionOfB = b.envelopeBody().value("version_path").toString().toStdString();
    // The piece from the last '#' on, with the '#' itself, so that it can be put behind other
    // paths to form well-shaped version paths that do not belong together.
    const std::string idOfB = versionOfB.substr(versionOfB.rfind('#'));
    struct Case {
        std::string path;
        int status;
        std::string body;
    };
    // Only the exact path goes with a version. Even "/docs/../docs/b.txt", which would resolve to
    // the right file, is refused, as are the parent folder, an empty path and a longer name that
    // begins with the right one.
    for (const Case& c : {Case {versionOfA, 200, "bytes of a"}, Case {versionOfB, 200, "bytes of b"},
             Case {"/a.txt" + idOfB, 404, ""}, Case {"/docs" + idOfB, 404, ""}, Case {"/docs/../docs/b.txt" + idOfB, 404, ""},
             Case {idOfB, 404, ""}, Case {"/docs/b.txt.old" + idOfB, 404, ""}}) {
        const HttpResponse reply = session.download(c.path, true);
        EXPECT_EQ(reply.status, c.status) << c.path;
        // For a refused path the reply carries some error text, so the test checks that b's bytes
        // are not in it instead of comparing the whole body.
        if (c.status == 200)
            EXPECT_EQ(reply.body, c.body) << c.path;
        else
            EXPECT_EQ(reply.body.find("bytes of b"), std::string::npos) << c.path;
    }
    // Nor does a version of another file go when this one's are deleted.
    const HttpResponse deleted = session.form("api/1/qss/delete",
        {{"filepath", "/a.txt"}, {"delete_type", "versions"}, {"versions_paths", "/a.txt" + idOfB}});
    EXPECT_NE(deleted.status, 200);
    EXPECT_EQ(session.download(versionOfB, true).body, "bytes of b");
}

TEST(Download, byChunkGivesBase64DataAndTheEndFlag)
{
    ApiSession session = ApiSession::newAccount(sharedServer());
    ASSERT_EQ(session.upload("/c.txt", "0123456789").status, 200);
    struct Case {
        int offset;
        int length;
        const char* data;
        bool eof;
    };
    // The file has 10 bytes. Reading 4 from offset 6 reaches the end exactly and already sets
    // `eof`; asking for 100 from offset 8 is cut to 2 bytes; offset 20 lies past the end and gives
    // empty data with `eof`, not an error.
    for (const Case& c : {Case {0, 4, "0123", false}, Case {6, 4, "6789", true}, Case {8, 100, "89", true},
             Case {20, 5, "", true}}) {
        const HttpResponse reply = session.get("api/2/qss/download_chunk",
            {{"filepath", "/c.txt"}, {"offset", std::to_string(c.offset)}, {"length", std::to_string(c.length)}});
        ASSERT_EQ(reply.status, 200);
        const QJsonObject body = reply.envelopeBody();
        EXPECT_EQ(QByteArray::fromBase64(body.value("data").toString().toLatin1()).toStdString(), c.data)
            << c.offset;
        EXPECT_EQ(body.value("eof").toBool(), c.eof) << c.offset;
    }
}

// librsync through files in memory.
std::string rsyncSignature(const std::string& basis)
{
    // The cast is needed because fmemopen takes a pointer to non-const memory; the "rb" mode keeps
    // the stream to reading.
    FILE* in = fmemopen(const_cast<char*>(basis.data()), basis.size(), "rb");
    char* buffer = nullptr;
    std::size_t length = 0;
    FILE* out = open_memstream(&buffer, &length);
    EXPECT_EQ(rs_sig_file(in, out, RS_DEFAULT_BLOCK_LEN, 0, RS_RK_BLAKE2_SIG_MAGIC, nullptr), RS_DONE);
    std::fclose(in);
    // open_memstream sets `buffer` and `length` for good when the stream is closed, so this must
    // come before they are read. The memory then belongs to the caller and is released with
    // free().
    std::fclose(out);
    std::string signature(buffer, length);
    std::free(buffer);
    return signature;
}

// Rebuilds a file from the old content and a delta, as a client would. The basis goes through a
// real temporary file, which is removed again at the end; the delta and the result stay in memory.
std::string rsyncPatch(const std::string& basis, const std::string& delta)
{
    char basisPath[] = "/tmp/devserver-basis-XXXXXX";
    // mkstemp writes the chosen name into the array, which is why it is a writable array and can
    // be used again to remove the file.
    const int fd = mkstemp(basisPath);
    FILE* basisFile = fdopen(fd, "w+b");
    std::fwrite(basis.data(), 1, basis.size(), basisFile);
    // Besides going back to the start, this flushes the written bytes; a stream opened for update
    // needs such a step between writing and reading.
    std::rewind(basisFile);
    FILE* deltaFile = fmemopen(const_cast<char*>(delta.data()), delta.size(), "rb");
    char* buffer = nullptr;
    std::size_t length = 0;
    FILE* out = open_memstream(&buffer, &length);
    EXPECT_EQ(rs_patch_file(basisFile, deltaFile, out, nullptr), RS_DONE);
    std::fclose(deltaFile);
    std::fclose(out);
    std::fclose(basisFile);
    std::remove(basisPath);
    std::string patched(buffer, length);
    std::free(buffer);
    return patched;
}

TEST(Delta, patchingTheClientsCopyWithTheDeltaGivesTheServersFile)
{
    ApiSession session = ApiSession::newAccount(sharedServer());
    const std::string local = bytesOfLength(20000);
    std::string remote = local;
    // Puts 300 bytes in place of 100, so `remote` has 20200 bytes and all that follows is shifted
    // by 200. Matching blocks at fixed positions would miss that tail; rsync's rolling checksum
    // finds it.
    remote.replace(5000, 100, std::string(300, 'x'));
    ASSERT_EQ(session.upload("/d.bin", remote, {1 << 20, false, 1}).status, 200);

    // The credentials travel in the query because the request body is the raw signature.
    HttpParams query {{"filepath", "/d.bin"}, {"username", session.userName()}, {"password", session.password()}};
    const HttpResponse delta = session.client().postBytes("api/2/qss/delta", query, rsyncSignature(local));
    ASSERT_EQ(delta.status, 200) << delta.body;
    // Half of 20200 is 10100. The change falls inside one block of 2048 bytes, so a real delta
    // needs roughly 2250 literal bytes, while sending the whole file would fail here.
    EXPECT_LT(delta.body.size(), remote.size() / 2);
    EXPECT_EQ(rsyncPatch(local, delta.body), remote);

    EXPECT_EQ(session.client().postBytes("api/2/qss/delta", query, "not a signature").status, 400);
}

} // namespace
} // namespace devserver::testing
