// Asynchronous downloads: which delegate hears of each download, what counts as content, and
// that every download ends exactly once (after data, an error reply, an abort or a failure).
#include "core/net/QVURLError.h"
#include "core/net/tests/LogCapture.h"
#include "core/server/tests/DownloadRecorder.h"
#include "core/server/tests/ScriptedServer.h"

namespace {

// Runs the client against scripted replies. Tests wait for the first end, then call drain, and
// only then read the recorder, so that a surplus end report would be counted.
class RemoteServerDownloadTest : public ScriptedServerTest {
protected:
    // Lets every connection end, so nothing more can be reported.
    void drain() { server->networkRequestManager().cancelActiveConnections(); }

    // Builds a reply whose body arrives in the given blocks, which lets a test act between pieces.
    // The empty text body is replaced by the blocks.
    static QVScriptedReply bytes(quint64 status, QList<QByteArray> blocks)
    {
        QVScriptedReply reply = QVScriptedReply::text(status, {}, "application/octet-stream");
        reply.blocks = std::move(blocks);
        return reply;
    }
};

TEST_F(RemoteServerDownloadTest, EachDownloadReportsToItsOwnDelegate)
{
    // The reply repeats the requested path, so each recorder's data shows whose download it
    // received, in whatever order the requests arrive.
    transport->setResponder([](const QVURLRequest& request, int) {
        const QString path = QUrlQuery(request.url).queryItemValue("filepath", QUrl::FullyDecoded);
        return bytes(200, {path.toUtf8(), "-end"});
    });
    auto first = std::make_shared<DownloadRecorder>();
    auto second = std::make_shared<DownloadRecorder>();
    auto fallback = std::make_shared<DownloadRecorder>();
    // Serves downloads started without a delegate of their own, here "/three".
    server->setAsynchronousOperationDelegate(fallback);

    server->startDownloadingFileAtPathWithAsynchronousOperationDelegate("/one", first);
    // The '#' must be escaped in the URL, or everything from it on would be taken for a fragment
    // and the version lost.
    server->startDownloadingFileAtPathWithAsynchronousOperationDelegateIsVersion("/two#3", second, true);
    server->startDownloadingFileAtPath("/three");
    ASSERT_TRUE(first->waitForFinish());
    ASSERT_TRUE(second->waitForFinish());
    ASSERT_TRUE(fallback->waitForFinish());
    drain();

    EXPECT_EQ(first->data(), "/one-end");
    EXPECT_EQ(second->data(), "/two#3-end");
    EXPECT_EQ(fallback->data(), "/three-end");
    // The list holds copies of the shared pointers, but they are gone after the loop and do not
    // disturb the use counts checked below.
    for (const auto& recorder : {first, second, fallback}) {
        ASSERT_EQ(recorder->finishes().size(), 1);
        EXPECT_FALSE(recorder->finishes().first().error);
        EXPECT_FALSE(recorder->finishes().first().delta);
    }
    EXPECT_EQ(second->finishes().first().path, "/two#3");

    // Only a version download names itself one; the server lets go of finished delegates.
    for (const QVURLRequest& request : transport->requests()) {
        EXPECT_EQ(request.url.path(), "/api/2/qss/download");
        const bool version = queryOf(request).value("filepath") == "/two#3";
        EXPECT_EQ(queryOf(request).contains("isVersion"), version);
        if (version) {
            EXPECT_EQ(queryOf(request).value("isVersion"), "true");
        }
    }
    // A count of 1 leaves just the test's own pointer. The fallback is not checked, as it stays
    // set on the server.
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(second.use_count(), 1);
}

TEST_F(RemoteServerDownloadTest, ErrorRepliesAreNeverContent)
{
    struct Case {
        const char* name;
        quint64 status;
        bool delta;
        QString domain;
        int code;
    };
    const QList<Case> cases {
        {"404", 404, false, kQSSServerDownloadErrorDomain, kQSSServerDownloadErrorNotFound},
        {"500", 500, false, kQSSServerDownloadErrorDomain, kQSSServerDownloadErrorServerFailure},
        {"410", 410, false, kQSSServerDownloadErrorDomain, kQSSServerDownloadErrorUnexpectedStatus},
        {"delta 500", 500, true, kQSSServerDeltaDownloadErrorDomain, kQSSServerDownloadErrorServerFailure},
        {"delta 404", 404, true, kQSSServerDeltaDownloadErrorDomain, kQSSServerDownloadErrorNotFound},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so a "not found" line from an earlier 404 cannot count for
        // this one.
        LogCapture log;
        auto recorder = std::make_shared<DownloadRecorder>();
        // Delta downloads take no delegate argument and report here. In the plain cases the
        // recorder is both the default and the download's own delegate, so one end also shows that
        // it is not told twice.
        server->setAsynchronousOperationDelegate(recorder);
        transport->enqueue(bytes(c.status, {R"({"success":false,"body":{"error":"No such item"}})"}));
        if (c.delta)
            server->startDownloadingDeltaForFileAtPath("/a", "signature");
        else
            server->startDownloadingFileAtPathWithAsynchronousOperationDelegate("/a", recorder);
        ASSERT_TRUE(recorder->waitForFinish()) << c.name;
        drain();
        // The JSON error body did arrive, but it must not be passed on as file data.
        EXPECT_EQ(recorder->pieces(), 0) << c.name;
        ASSERT_EQ(recorder->finishes().size(), 1) << c.name;
        const DownloadRecorder::Finish finish = recorder->finishes().first();
        EXPECT_EQ(finish.delta, c.delta) << c.name;
        EXPECT_EQ(finish.error.domain, c.domain) << c.name;
        EXPECT_EQ(finish.error.code, c.code) << c.name;
        // The line must appear for both 404 cases, plain and delta, and for no other status.
        EXPECT_EQ(log.contains("Finished fail with file not found /a"), c.status == 404) << c.name;
    }
}

TEST_F(RemoteServerDownloadTest, AnAbortEndsTheDownloadOnce)
{
    auto recorder = std::make_shared<DownloadRecorder>();
    recorder->setAbortOnFirstPiece(true);
    // Three blocks are ready, but the abort on "one" must keep "two" and "three" from the
    // delegate.
    transport->enqueue(bytes(200, {"one", "two", "three"}));
    server->startDownloadingFileAtPathWithAsynchronousOperationDelegate("/a", recorder);
    ASSERT_TRUE(recorder->waitForFinish());
    drain();
    EXPECT_EQ(recorder->pieces(), 1);
    ASSERT_EQ(recorder->finishes().size(), 1);
    // The expected error borrows the actual message, so the comparison depends on the domain and
    // code, not on the wording.
    EXPECT_EQ(recorder->finishes().first().error,
              platform::Error(kQSSServerDownloadErrorDomain, kQSSServerDownloadErrorAborted,
                              recorder->finishes().first().error.message));
    EXPECT_EQ(recorder.use_count(), 1);
}

TEST_F(RemoteServerDownloadTest, DeltaDownloadsPostTheSignatureAndFailInTheTransportDomain)
{
    auto recorder = std::make_shared<DownloadRecorder>();
    server->setAsynchronousOperationDelegate(recorder);
    // The connection itself fails, with no HTTP status. Such an error gets the transport domain
    // even for a delta, unlike the error replies tested above, and the server's own code in place
    // of the transport's.
    transport->enqueue(QVScriptedReply::failure(kQVURLErrorUnknown));
    server->startDownloadingDeltaForFileAtPath("/a b", "SIGNATURE");
    ASSERT_TRUE(recorder->waitForFinish());
    drain();

    const QVURLRequest request = transport->requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url.path(), "/api/2/qss/delta");
    EXPECT_EQ(request.body, "SIGNATURE");
    EXPECT_EQ(queryOf(request).value("filepath"), "/a b");
    ASSERT_EQ(recorder->finishes().size(), 1);
    EXPECT_TRUE(recorder->finishes().first().delta);
    EXPECT_EQ(recorder->finishes().first().error.domain, kQSSServerTransportErrorDomain);
    EXPECT_EQ(recorder->finishes().first().error.code, kQSSServerDownloadErrorServerFailure);
}

} // namespace
