/*
 * Drives a connection operation through scripted exchanges and checks what the delegate hears,
 * what the response holds and how the exchange ends. A test queues its replies on the transport
 * before it starts an operation, because start() carries the exchange through on the calling
 * thread. Transport and operation share one manual clock, so scripted delays of hundreds of
 * seconds count towards time-outs without real waiting. The recording delegate keeps its calls in
 * order across the operations of a test, so a list expected later covers earlier runs too.
 */
#include "core/testsupport/QVManualClock.h"
#include "core/testsupport/QVScriptedTransport.h"
#include "core/net/QVURLConnectionOperation.h"
#include "core/net/QVURLError.h"
#include "core/net/tests/QtPrinters.h"
#include "core/net/tests/RecordingDelegate.h"

#include <gtest/gtest.h>

#include <QVariantMap>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The common starting point: the 300 s time-out is the number that the sliding and silence cases
// count from. Tests adjust the returned request before they run it.
QVNetworkRequestPtr makeRequest(const QString& method = QStringLiteral("GET"), const QByteArray& body = {})
{
    auto request = std::make_shared<QVNetworkRequest>();
    request->setUrl(QUrl(QStringLiteral("https://example.test/api/2/qss/download")));
    request->setMethod(method);
    request->setContentType(QStringLiteral("application/x-www-form-urlencoded"));
    request->setTimeout(300);
    request->setBody(body);
    return request;
}

class ConnectionOperationTest : public ::testing::Test {
protected:
    std::shared_ptr<QVURLConnectionOperation> operationFor(const QVNetworkRequestPtr& request)
    {
        // The delegate goes in as a plain pointer to the fixture's member, which outlives the
        // operations the test bodies hold. The connection info set next comes back as user info in
        // delegate calls and in the response.
        auto operation = QVURLConnectionOperation::create(request, &delegate, transport, clock);
        operation->setConnectionInfo(QStringLiteral("token-1"));
        return operation;
    }

    // Runs the whole exchange on the test thread.
    std::shared_ptr<QVURLConnectionOperation> run(const QVNetworkRequestPtr& request)
    {
        auto operation = operationFor(request);
        operation->start();
        // If this failed, start() would have returned with the exchange still open, and the checks
        // that callers make afterwards would read a half-built result.
        EXPECT_TRUE(operation->isFinished());
        return operation;
    }

    std::shared_ptr<QVManualClock> clock = std::make_shared<QVManualClock>();
    // Must stay declared after the clock: members are initialised in declaration order, and this
    // one reads it.
    std::shared_ptr<QVScriptedTransport> transport = std::make_shared<QVScriptedTransport>(clock);
    RecordingDelegate delegate;
};

// One request set-up and the exact header list it must give; comparing the lists checks order as
// well as content.
struct HeaderCase {
    const char* name;
    QString contentType;
    QString userAgent;
    bool gzip;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> expected;
};

TEST(ConnectionOperationRequestTest, BuildsHeadersInOrder)
{
    // An empty user agent and a gzip flag left off add no header, while Content-Length is sent
    // even for an empty body, as 0. The JSON body in the second case is seven bytes long, hence
    // its 7.
    const HeaderCase cases[] = {
        {"form without body", QStringLiteral("application/x-www-form-urlencoded"), {}, false, {},
         {{"Content-Type", "application/x-www-form-urlencoded ; charset=UTF-8"}, {"Content-Length", "0"}}},
        {"json with agent and gzip", QStringLiteral("application/json"), QStringLiteral("qbackup-xpc v5"), true,
         "{\"a\":1}",
         {{"Content-Type", "application/json ; charset=UTF-8"},
          {"User-Agent", "qbackup-xpc v5"},
          {"Accept-Encoding", "gzip"},
          {"Content-Length", "7"}}},
    };
    for (const HeaderCase& testCase : cases) {
        auto request = makeRequest(QStringLiteral("POST"), testCase.body);
        request->setContentType(testCase.contentType);
        request->setUserAgent(testCase.userAgent);
        request->setAcceptGzipEncoding(testCase.gzip);
        // The conversion is static, so the wire form can be checked without transport, clock or
        // delegate.
        const QVURLRequest built = QVURLConnectionOperation::urlRequestWithNetworkRequest(*request);
        EXPECT_EQ(built.headers, testCase.expected) << testCase.name;
        EXPECT_EQ(built.body, testCase.body) << testCase.name;
        EXPECT_EQ(built.method, QByteArray("POST")) << testCase.name;
        EXPECT_EQ(built.timeoutInterval, 300) << testCase.name;
    }
}

TEST_F(ConnectionOperationTest, AsynchronousSuccessReportsInOrder)
{
    QVScriptedReply reply = QVScriptedReply::json(200, QVariantMap{{QStringLiteral("success"), true}});
    reply.blocks = {"{\"success\":", "true}"};
    // Eight bytes in steps of four make two upload steps, but the first reports nothing, so the
    // expected list holds one progress call.
    reply.uploadStep = 4;
    transport->enqueue(reply);

    auto operation = run(makeRequest(QStringLiteral("POST"), "12345678"));

    // The retry question comes after the last data and before complete, even for a 200, so nothing
    // is reported as done until the delegate has declined a repeat.
    EXPECT_EQ(delegate.calls(), (QStringList{"progress", "response", "data", "data", "reschedule?", "complete",
                                             "finish"}));
    EXPECT_EQ(delegate.completedBody(), QByteArray("{\"success\":true}"));
    EXPECT_EQ(delegate.lastUserInfo(), QVariant(QStringLiteral("token-1")));
    ASSERT_TRUE(operation->response());
    // Neither block is valid JSON alone, so a decoded value shows that decoding waits for the
    // joined body.
    EXPECT_EQ(operation->response()->responseObject().toMap().value(QStringLiteral("success")), QVariant(true));
    EXPECT_EQ(operation->response()->userInfo(), QVariant(QStringLiteral("token-1")));
    EXPECT_EQ(operation->statusCode(), 200);
}

TEST_F(ConnectionOperationTest, SynchronousRequestHearsOnlyRetryQuestionAndProgress)
{
    QVScriptedReply reply = QVScriptedReply::text(200, "body");
    reply.uploadStep = 2;
    transport->enqueue(reply);
    auto request = makeRequest(QStringLiteral("POST"), "1234");
    // With this flag the response, data, complete and finish calls fall away; the caller reads the
    // result from the operation once start() has returned.
    request->setSynchronous(true);

    auto operation = run(request);

    EXPECT_EQ(delegate.calls(), (QStringList{"progress", "reschedule?"}));
    EXPECT_EQ(operation->responseData(), QByteArray("body"));
}

TEST_F(ConnectionOperationTest, UploadRateStartsWithTheSecondProgressStep)
{
    QVScriptedReply reply = QVScriptedReply::text(200, "ok");
    reply.uploadStep = 1000;
    // Two seconds pass before each step, so 1000 bytes a step give the rate of 500 bytes per
    // second expected below. The 3000 bytes make three steps and two reports.
    reply.delayBeforeUploadStep = 2;
    transport->enqueue(reply);

    run(makeRequest(QStringLiteral("POST"), QByteArray(3000, 'x')));

    const auto progress = delegate.progress();
    ASSERT_EQ(progress.size(), 2); // the first step only starts the clock
    EXPECT_EQ(progress[0].bytesWritten, 1000);
    EXPECT_EQ(progress[0].totalBytesWritten, 2000);
    EXPECT_EQ(progress[0].totalBytesExpected, 3000);
    EXPECT_FLOAT_EQ(progress[0].ratio, 500.0f);
    EXPECT_EQ(progress[1].totalBytesWritten, 3000);
}

TEST_F(ConnectionOperationTest, TimeoutSlidesWithEveryBlock)
{
    QVScriptedReply reply = QVScriptedReply::text(200, {});
    reply.blocks = {"a", "b", "c"};
    reply.delaysBeforeBlocks = {0, 10, 10};
    transport->enqueue(reply);
    auto request = makeRequest();

    auto operation = run(request);

    // Elapsed time is added to the limit as blocks arrive: 300 + 0 + 10 + 10 = 320. The request
    // and the operation's wire form must both carry the new value.
    EXPECT_DOUBLE_EQ(request->timeout(), 320);
    EXPECT_EQ(operation->request().timeoutInterval, 320);
    EXPECT_EQ(operation->responseData(), QByteArray("abc"));
}

TEST_F(ConnectionOperationTest, DataKeepsASlowTransferAliveButSilenceAndTricklesTimeOut)
{
    // Blocks of 200 KiB every 200 s never exceed the 300 s time-out and keep
    // up a real (if slow) rate; 301 s of silence ends an exchange, and so does
    // a byte every 200 s: idle time never runs out, the whole exchange does.
    const QByteArray block(200 * 1024, 'a');
    QVScriptedReply slow = QVScriptedReply::text(200, {});
    slow.blocks = {block, block, block, block};
    // Here 800 KiB arrive in 800 s, about 1 KiB per second. The trickle below has the same gaps
    // but brings four bytes in that time, so only the amount of data separates the two outcomes.
    slow.delaysBeforeBlocks = {200, 200, 200, 200};
    QVScriptedReply silent = QVScriptedReply::text(200, "late");
    silent.silenceBeforeResponse = 301;
    QVScriptedReply trickle = QVScriptedReply::text(200, {});
    trickle.blocks = {"a", "b", "c", "d"};
    trickle.delaysBeforeBlocks = {200, 200, 200, 200};
    transport->enqueue(slow);
    transport->enqueue(silent);
    transport->enqueue(trickle);

    auto slowOperation = run(makeRequest());
    auto silentOperation = run(makeRequest());
    auto trickleOperation = run(makeRequest());

    EXPECT_EQ(slowOperation->responseData(), block + block + block + block);
    for (const auto& operation : {silentOperation, trickleOperation}) {
        ASSERT_TRUE(operation->response());
        EXPECT_EQ(operation->response()->error().code, kQVURLErrorTimedOut);
        // The trickle's scripted reply carries 200, yet a timed-out exchange must report status 0.
        EXPECT_EQ(operation->response()->statusCode(), 0u);
    }
    // The three runs share one delegate, so the last three calls belong to the trickle, which ran
    // last.
    EXPECT_EQ(delegate.calls().mid(delegate.calls().size() - 3),
              (QStringList{"reschedule?", "fail", "failResponse"}));
}

TEST_F(ConnectionOperationTest, AReplyPastItsSizeLimitFailsTheExchange)
{
    // The default cap holds for a body kept in memory; a request can lower
    // or raise it, and data the delegate drops is not counted.
    const QByteArray block(1024 * 1024, 'x');
    const qint64 defaultBlocks = QVNetworkRequest::kDefaultMaximumResponseSize / block.size();
    QVScriptedReply tooLong = QVScriptedReply::text(200, {});
    // The inclusive bound queues one block more than fits under the cap, so the total passes it
    // even if the division left a remainder.
    for (qint64 i = 0; i <= defaultBlocks; ++i)
        tooLong.blocks.append(block);
    QVScriptedReply fits = QVScriptedReply::text(200, {});
    fits.blocks = {block, block};
    transport->enqueue(tooLong);
    transport->enqueue(fits);
    transport->enqueue(fits);

    auto tooLongOperation = run(makeRequest());
    auto limited = makeRequest();
    // The first block fits with one byte to spare and the second overshoots. The next request
    // allows exactly two blocks and must succeed, so a body equal to its limit is accepted.
    limited->setMaximumResponseSize(block.size() + 1);
    auto limitedOperation = run(limited);
    auto raised = makeRequest();
    raised->setMaximumResponseSize(2 * block.size());
    auto raisedOperation = run(raised);

    for (const auto& operation : {tooLongOperation, limitedOperation}) {
        ASSERT_TRUE(operation->response());
        EXPECT_EQ(operation->response()->error().code, kQVURLErrorDataLengthExceedsMaximum);
    }
    EXPECT_EQ(raisedOperation->responseData().size(), 2 * block.size());
}

struct DecodeCase {
    QString mimeType;
    QByteArray body;
    bool decoded;
};

TEST_F(ConnectionOperationTest, DecodesJsonOnlyForJsonMediaTypes)
{
    // Both conditions have to hold: valid JSON under text/html stays undecoded, and so does
    // unparsable text under application/json. In either case the exchange still yields a response,
    // just without a valid object.
    const DecodeCase cases[] = {
        {QStringLiteral("application/json"), "{\"a\":1}", true},
        {QStringLiteral("text/json"), "[1,2]", true},
        {QStringLiteral("text/html"), "{\"a\":1}", false},
        {QStringLiteral("application/json"), "not json", false},
        {QStringLiteral("application/JSON"), "{\"a\":1}", false}, // the match is case-sensitive
    };
    for (const DecodeCase& testCase : cases) {
        transport->enqueue(QVScriptedReply::text(200, testCase.body, testCase.mimeType));
        auto operation = run(makeRequest());
        ASSERT_TRUE(operation->response());
        EXPECT_EQ(operation->response()->responseObject().isValid(), testCase.decoded)
            << qPrintable(testCase.mimeType) << " " << testCase.body.constData();
    }
}

TEST_F(ConnectionOperationTest, ErrorStatusCompletesNormally)
{
    // A 500 is a finished exchange at this layer: the delegate hears complete, not fail, and has
    // to look at the status itself.
    transport->enqueue(QVScriptedReply::json(500, QVariantMap{{QStringLiteral("success"), false}}));
    auto operation = run(makeRequest());
    EXPECT_EQ(delegate.calls(), (QStringList{"response", "data", "reschedule?", "complete", "finish"}));
    EXPECT_EQ(operation->statusCode(), 500);
}

TEST_F(ConnectionOperationTest, RescheduleRepeatsOnTheSameOperation)
{
    // The single queued yes answers the first question, after the lost connection; the question
    // after the good reply gets no second yes, and the exchange ends.
    delegate.rescheduleAnswers = {true};
    transport->enqueue(QVScriptedReply::failure(kQVURLErrorNetworkConnectionLost));
    transport->enqueue(QVScriptedReply::text(200, "second"));
    auto request = makeRequest();
    // Starting away from zero makes a reset show up as well as an increment.
    request->setRetryNum(7);

    auto operation = run(request);

    EXPECT_EQ(transport->requestCount(), 2);
    // The failed attempt leaves only its question behind: once a repeat is granted, no fail call
    // is made for it.
    EXPECT_EQ(delegate.calls(), (QStringList{"reschedule?", "response", "data", "reschedule?", "complete", "finish"}));
    EXPECT_EQ(operation->responseData(), QByteArray("second"));
    EXPECT_EQ(request->retryNum(), 7); // only the delegate counts it
}

TEST_F(ConnectionOperationTest, DelegateCanDropOrCancelData)
{
    // Dropping data empties the store but lets the exchange run to its end, so it must not count
    // as a cancellation.
    delegate.clearStore = true;
    transport->enqueue(QVScriptedReply::text(200, "dropped"));
    auto dropped = run(makeRequest());
    EXPECT_TRUE(dropped->responseData().isEmpty());
    EXPECT_FALSE(dropped->isCancelled());

    // A separate delegate starts with an empty record. Its list ends at the data call: no retry
    // question, complete or finish follows a cancellation.
    RecordingDelegate cancelling;
    cancelling.setCancel = true;
    transport->enqueue(QVScriptedReply::text(200, "cancelled"));
    auto operation = QVURLConnectionOperation::create(makeRequest(), &cancelling, transport, clock);
    operation->start();
    EXPECT_TRUE(operation->isFinished());
    EXPECT_TRUE(operation->isCancelled());
    EXPECT_EQ(cancelling.calls(), (QStringList{"response", "data"}));
}

TEST_F(ConnectionOperationTest, DataHandlerBlockTakesTheBody)
{
    QByteArray received;
    QVScriptedReply reply = QVScriptedReply::text(200, {});
    reply.blocks = {"ab", "cd"};
    transport->enqueue(reply);
    auto request = makeRequest();
    // The handler takes the place of the store and of the delegate's data call. It writes to the
    // local above by reference, which holds because run() is over before that local goes away.
    request->setDataHandlerBlock([&received](const QByteArray& data) { received += data; });

    auto operation = run(request);

    EXPECT_EQ(received, QByteArray("abcd"));
    EXPECT_TRUE(operation->responseData().isEmpty());
    EXPECT_FALSE(delegate.calls().contains(QStringLiteral("data")));
}

TEST_F(ConnectionOperationTest, CancelBeforeStartMakesNoConnection)
{
    auto operation = operationFor(makeRequest());
    operation->cancel();
    // A cancelled operation must still reach its finished state when started, or anyone waiting
    // for it would wait on.
    operation->start();
    EXPECT_TRUE(operation->isFinished());
    EXPECT_EQ(transport->requestCount(), 0);
    EXPECT_TRUE(delegate.calls().isEmpty());
}

TEST_F(ConnectionOperationTest, CancelMidTransferEndsWithoutDelegateCalls)
{
    transport->enqueue(QVScriptedReply::hang());
    auto operation = operationFor(makeRequest());
    // The hanging reply keeps start() from returning, so it needs its own thread. The lambda's
    // copy of the shared pointer keeps the operation alive there.
    std::thread runner([operation] { operation->start(); });
    // Cancelling before the transport has the request would repeat the case above instead of
    // ending a live transfer.
    while (transport->requestCount() == 0)
        std::this_thread::sleep_for(1ms);

    operation->cancel();

    EXPECT_TRUE(operation->waitUntilFinished(5s));
    runner.join();
    EXPECT_TRUE(delegate.calls().isEmpty());
}

} // namespace
