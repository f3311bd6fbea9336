/*
 * Runs the plain and the JSON request manager against a scripted transport and checks what they
 * send, what they return and what they tell the delegate. A test queues replies, issues a request
 * and then compares the recorded request, the manager's kept answer and the delegate's call list.
 * Cancelling and waiting for reachability need a second thread, because the calls under test block
 * their own. Two groups, for building addresses and queries, use no transport at all.
 */
#include "core/testsupport/QVManualClock.h"
#include "core/net/QVNetworkJSONRequestManager.h"
#include "core/testsupport/QVScriptedTransport.h"
#include "core/net/tests/LogCapture.h"
#include "core/net/tests/QtPrinters.h"
#include "core/net/tests/RecordingDelegate.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
// How often a canceller tries again while a waiter has not yet begun to wait.
constexpr auto kCancelPace = 5ms;

const QString kHost = QStringLiteral("127.0.0.1");

// One fixture for both manager types; the two aliases below give each its own test suite name.
// Member order matters: the transport is built from the clock, and the manager, which is given the
// delegate's bare address, is destroyed before the delegate.
template <class Manager>
class ScriptedManager : public ::testing::Test {
protected:
    ScriptedManager()
    {
        manager.setTransport(transport);
        manager.setClock(clock);
        manager.setDelegate(&delegate);
    }

    // At least one request must have been sent, since constLast() needs a list that is not empty.
    QVURLRequest lastRequest() const { return transport->requests().constLast(); }

    std::shared_ptr<QVManualClock> clock = std::make_shared<QVManualClock>();
    std::shared_ptr<QVScriptedTransport> transport = std::make_shared<QVScriptedTransport>(clock);
    RecordingDelegate delegate;
    Manager manager{kHost, std::nullopt};
};

using RequestManagerTest = ScriptedManager<QVNetworkRequestManager>;
using JSONRequestManagerTest = ScriptedManager<QVNetworkJSONRequestManager>;

struct UrlCase {
    // Together with the port this fixes the start of the address: true and 8443 give https with
    // ":8443", while without a port none is written for either scheme.
    bool ssl;
    std::optional<int> port;
    const char* expected;
};

TEST(RequestManagerUrlTest, BuildsSchemeHostPortAndPath)
{
    const UrlCase cases[] = {
        {true, 8443, "https://backup.example.test:8443/api/2/qss/download"},
        {true, std::nullopt, "https://backup.example.test/api/2/qss/download"},
        {false, std::nullopt, "http://backup.example.test/api/2/qss/download"},
    };
    for (const UrlCase& testCase : cases) {
        QVNetworkRequestManager manager(QStringLiteral("backup.example.test"), testCase.port);
        manager.setUseSSL(testCase.ssl);
        const auto request = manager.networkRequestWithCurrentSettings(QStringLiteral("api/2/qss/download"),
                                                                       QStringLiteral("GET"));
        EXPECT_EQ(request->url().toString(), QString::fromLatin1(testCase.expected));
        EXPECT_EQ(request->timeout(), QVNetworkRequestManager::kDefaultRequestTimeout);
        EXPECT_EQ(request->contentType(), QVNetworkRequestManager::kFormContentType);
        EXPECT_EQ(request->retryNum(), 0);
    }
}

// Absent parameters and an empty map are different inputs: the first leaves the path alone, the
// second still adds the question mark.
struct QueryCase {
    std::optional<QVariantMap> params;
    const char* expected;
};

TEST(RequestManagerUrlTest, BuildsQueries)
{
    // Pairs come out in the key order of the map. Values are percent-encoded as UTF-8, so "é"
    // becomes %C3%A9 and a "&" inside a value cannot split the query, while the key "a b" keeps
    // its space.
    const QueryCase cases[] = {
        {QVariantMap{{QStringLiteral("a"), QStringLiteral("x y")}, {QStringLiteral("b"), 5}}, "p?a=x%20y&b=5"},
        {QVariantMap{{QStringLiteral("a b"), QStringLiteral("/é&=")}}, "p?a b=%2F%C3%A9%26%3D"},
        {QVariantMap{}, "p?"},
        {std::nullopt, "p"},
    };
    for (const QueryCase& testCase : cases)
        EXPECT_EQ(QVNetworkRequestManager::requestPath(QStringLiteral("p"), testCase.params),
                  QString::fromUtf8(testCase.expected));
}

TEST_F(RequestManagerTest, SynchronousPostSendsBodyAndKeepsTheAnswer)
{
    manager.setUserAgent(QStringLiteral("agent/1"));
    transport->enqueue(QVScriptedReply::text(201, "made"));

    const QByteArray body = manager.synchronousPOSTWithBody("a=1", QStringLiteral("api/1/qss/mkdir"));

    EXPECT_EQ(body, QByteArray("made"));
    EXPECT_EQ(manager.statusCode(), 201);
    EXPECT_EQ(manager.responseData(), QByteArray("made"));
    EXPECT_EQ(manager.httpMethod(), QStringLiteral("POST"));
    const QVURLRequest sent = lastRequest();
    EXPECT_EQ(sent.method, QByteArray("POST"));
    EXPECT_EQ(sent.body, QByteArray("a=1"));
    EXPECT_EQ(sent.header("User-Agent"), QByteArray("agent/1"));
    // The charset is added to the configured content type when the request is sent, with a space
    // on both sides of the semicolon.
    EXPECT_EQ(sent.header("Content-Type"), QByteArray("application/x-www-form-urlencoded ; charset=UTF-8"));
    EXPECT_EQ(delegate.calls(), QStringList{"reschedule?"}); // a synchronous request hears nothing else
}

TEST_F(RequestManagerTest, AsynchronousGetReportsToTheDelegateWithItsToken)
{
    transport->enqueue(QVScriptedReply::text(200, "file"));

    manager.asynchronousGETWithParams(QVariantMap{{QStringLiteral("filepath"), QStringLiteral("/a b")}}, 1800,
                                      QStringLiteral("api/2/qss/download"), QStringLiteral("download-7"));
    // The call returns before the reply is in, so this polls for up to 5000 rounds of at least 1
    // ms. It waits for "finish" because that is the last call in the expected sequence; stopping
    // at "complete" could compare too early.
    for (int i = 0; i < 5000 && !delegate.calls().contains(QStringLiteral("finish")); ++i)
        std::this_thread::sleep_for(1ms);

    const QVURLRequest sent = lastRequest();
    EXPECT_EQ(sent.method, QByteArray("GET"));
    EXPECT_EQ(sent.url.toString(QUrl::FullyEncoded),
              QStringLiteral("http://127.0.0.1/api/2/qss/download?filepath=%2Fa%20b"));
    // The 1800 passed to this one call is used in place of the manager's own request timeout.
    EXPECT_EQ(sent.timeoutInterval, 1800);
    EXPECT_EQ(delegate.calls(), (QStringList{"response", "data", "reschedule?", "complete", "finish"}));
    EXPECT_EQ(delegate.lastUserInfo(), QVariant(QStringLiteral("download-7")));
}

TEST_F(RequestManagerTest, GetWithDataHandlerStreamsTheBody)
{
    QVScriptedReply reply = QVScriptedReply::text(200, {});
    reply.blocks = {"one", "two"};
    transport->enqueue(reply);
    QByteArray streamed;

    manager.synchronousGETWithParams(std::nullopt, QStringLiteral("api/2/qss/download"),
                                     [&streamed](const QByteArray& data) { streamed += data; });

    EXPECT_EQ(streamed, QByteArray("onetwo"));
    // The handler took the blocks as they came, so the manager keeps no body of its own.
    EXPECT_TRUE(manager.responseData().isEmpty());
}

TEST_F(RequestManagerTest, CancelledSynchronousRequestReturnsNothingAtOnce)
{
    // A completed first request leaves a status and a body behind, which the end of the test uses
    // to show that a cancelled request overwrites neither.
    transport->enqueue(QVScriptedReply::text(200, "first"));
    manager.synchronousPOSTWithBody({}, QStringLiteral("first"));
    transport->enqueue(QVScriptedReply::hang());
    std::thread canceller([this] {
        // The first request already counts as one, so a count of two means the hanging one has
        // reached the transport and there is something to cancel.
        while (transport->requestCount() < 2)
            std::this_thread::sleep_for(1ms);
        manager.cancelActiveConnections();
    });

    const auto response = manager.synchronousRequest(
        manager.networkRequestWithCurrentSettings(QStringLiteral("slow"), QStringLiteral("GET")));
    canceller.join();

    // A null response is how a cancelled request differs from a failed one, which still returns a
    // response carrying its error.
    EXPECT_EQ(response, nullptr);
    EXPECT_EQ(manager.statusCode(), 200); // left as the previous request set it
    EXPECT_EQ(manager.responseData(), QByteArray("first"));
}

TEST_F(RequestManagerTest, CopyTakesConnectionSettingsOnly)
{
    // Every value here is set away from what a new manager would be expected to hold, so that a
    // setting lost in the copy shows up.
    manager.setUseSSL(true);
    manager.setPort(8443);
    manager.setUserAgent(QStringLiteral("agent"));
    manager.setAcceptGzipEncoding(true);
    manager.setRequestTimeout(5);

    const auto copy = manager.copy();

    EXPECT_EQ(copy->host(), kHost);
    EXPECT_EQ(copy->port(), 8443);
    EXPECT_TRUE(copy->useSSL());
    EXPECT_EQ(copy->userAgent(), QStringLiteral("agent"));
    EXPECT_TRUE(copy->acceptGzipEncoding());
    EXPECT_EQ(copy->contentType(), manager.contentType());
    EXPECT_EQ(copy->delegate(), nullptr);
    // The timeout of 5 set above is not carried over, and neither is the delegate; the transport
    // is shared, not made anew.
    EXPECT_EQ(copy->requestTimeout(), QVNetworkRequestManager::kDefaultRequestTimeout);
    EXPECT_EQ(copy->transport(), manager.transport());
}

TEST_F(RequestManagerTest, ReachabilityChangesAreCountedForWaiters)
{
    manager.setIsReachable(false);
    manager.setIsReachable(true);
    manager.setIsReachable(false);
    EXPECT_EQ(delegate.reachability(), (QList<bool>{false, true, false}));
    manager.setIsReachable(false); // no change: nothing
    EXPECT_EQ(delegate.reachability().size(), 3);

    // Three changes while nobody waited: three waits pass at once although unreachable.
    const auto soon = QDateTime::currentDateTimeUtc().addSecs(30);
    // Each wait uses up one counted change. The result is the present state and not whether a
    // change came, so it is false all three times.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(manager.waitForReachabilityUntilDate(soon));
    // The next one waits until its date.
    EXPECT_FALSE(manager.waitForReachabilityUntilDate(QDateTime::currentDateTimeUtc().addMSecs(50)));
}

TEST_F(RequestManagerTest, ReachabilityWaitWithoutDateEndsOnChangeOrCancel)
{
    // A change counts whether it comes before the wait or while it waits.
    manager.setIsReachable(false);
    // With a date that is already due this does not block; it only uses up the change just made,
    // so that the next wait depends on the reporter alone.
    manager.waitForReachabilityUntilDate(QDateTime::currentDateTimeUtc()); // takes the change
    std::thread reporter([this] { manager.setIsReachable(true); });
    EXPECT_TRUE(manager.waitForReachabilityUntilDate());
    reporter.join();

    // A cancel ends a wait that is under way; one made before the wait began
    // is not the waiter's, so the canceller cancels until the wait is over.
    manager.setIsReachable(false);
    manager.waitForReachabilityUntilDate(QDateTime::currentDateTimeUtc());
    // The promise carries the waiter's result across threads and lets the loop below ask whether
    // the wait has ended without blocking on a join.
    std::promise<bool> waited;
    std::future<bool> result = waited.get_future();
    std::thread waiter([&] { waited.set_value(manager.waitForReachabilityUntilDate()); });
    // A zero wait merely asks for the state. Each round then cancels once and gives the waiter up
    // to kCancelPace to finish before trying again.
    while (result.wait_for(0ms) != std::future_status::ready) {
        manager.cancelActiveConnections();
        result.wait_for(kCancelPace);
    }
    waiter.join();
    EXPECT_FALSE(result.get()) << "cancelled while the host stayed unreachable";
}

TEST_F(JSONRequestManagerTest, PostsRequestObjectsByContentType)
{
    struct BodyCase {
        QString contentType;
        QVariant object;
        QByteArray expectedBody;
    };
    // The same kind of object is encoded by content type: form fields turn true into 1 and escape
    // the values, JSON keeps the nested list, and an octet stream sends the byte array unchanged.
    const BodyCase cases[] = {
        {QVNetworkRequestManager::kFormContentType,
         QVariantMap{{QStringLiteral("dirpath"), QStringLiteral("/a b")}, {QStringLiteral("with_parents"), true}},
         "dirpath=%2Fa%20b&with_parents=1"},
        {QVNetworkRequestManager::kJSONContentType,
         QVariantMap{{QStringLiteral("more_paths"), QVariantList{QStringLiteral("/x")}}},
         "{\"more_paths\":[\"/x\"]}"},
        {QVNetworkRequestManager::kOctetStreamContentType, QByteArray("\x01\x02"), "\x01\x02"},
    };
    // One manager serves all the cases, so the content type is set anew and exactly one reply is
    // queued per round.
    for (const BodyCase& testCase : cases) {
        manager.setContentType(testCase.contentType);
        transport->enqueue(QVScriptedReply::json(200, QVariantMap{{QStringLiteral("success"), true}}));
        const QVariant result = manager.synchronousPOSTWithRequestObject(testCase.object, QStringLiteral("api/x"));
        EXPECT_EQ(result.toMap().value(QStringLiteral("success")), QVariant(true)) << qPrintable(testCase.contentType);
        EXPECT_EQ(lastRequest().body, testCase.expectedBody) << qPrintable(testCase.contentType);
        EXPECT_EQ(lastRequest().header("Content-Type"), testCase.contentType.toUtf8() + " ; charset=UTF-8");
    }
    EXPECT_EQ(manager.httpMethod(), QStringLiteral("GET")); // the JSON forms leave it alone
}

TEST_F(JSONRequestManagerTest, RefusesBodiesItCannotBuild)
{
    struct RefusalCase {
        QString contentType;
        QVariant object;
        const char* logLine;
    };
    // Three ways to be refused: a type with no encoding, a map where the octet stream needs bytes,
    // and a bare number, 5, where JSON needs a container.
    const RefusalCase cases[] = {
        {QStringLiteral("text/plain"), QVariantMap{{QStringLiteral("a"), 1}}, "Unsupported content type text/plain"},
        {QVNetworkRequestManager::kOctetStreamContentType, QVariantMap{}, "Unsupported content type application/octet-stream"},
        {QVNetworkRequestManager::kJSONContentType, QVariant(5), "Unable to build request body."},
    };
    for (const RefusalCase& testCase : cases) {
        // Made anew per case so that a line logged by an earlier case cannot satisfy this one.
        LogCapture log;
        manager.setContentType(testCase.contentType);
        EXPECT_FALSE(manager.synchronousPOSTWithRequestObject(testCase.object, QStringLiteral("api/x")).isValid());
        EXPECT_TRUE(log.contains(QString::fromLatin1(testCase.logLine))) << testCase.logLine;
    }
    // The refusal comes before anything is sent: no replies were queued and the transport saw no
    // request.
    EXPECT_EQ(transport->requestCount(), 0);
}

TEST_F(JSONRequestManagerTest, ReturnsNothingForABodyThatIsNoJson)
{
    transport->enqueue(QVScriptedReply::text(200, "<html/>", QStringLiteral("text/html")));
    EXPECT_FALSE(manager.synchronousGETWithParams(QVariantMap{}, QStringLiteral("api/x")).isValid());
    // Failing to parse affects only the returned value; the raw body can still be read from the
    // manager.
    EXPECT_EQ(manager.responseData(), QByteArray("<html/>"));
}

} // namespace
