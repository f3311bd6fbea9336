/*
 * Tests the client in two stages: first the requests it builds and the bodies it decodes, with
 * nothing sent, then whole calls to an HTTP server run in this process. The fixture starts that
 * server on a free loopback port for each test and stops it again afterwards. Its handlers run on
 * other threads than the test, so the one that holds a request back shares a mutex, a condition
 * variable and a flag with the test. Signal spies stand in for the receivers of the asynchronous
 * outcomes.
 */
#include "core/api/QSAPIManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <httplib.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Counts the one-millisecond sleeps of SetUp, so the server gets at least five seconds to start
// before the test fails.
constexpr int kStartWaitMilliseconds = 5000;
// The base has a path of its own and no slash at its end: building a request must keep "/base" and
// put the slash in.
const QUrl kBase(QStringLiteral("https://api.example.test/base"));
// The space shows whether values are encoded as %20 rather than "+", and the number that values
// other than strings become text.
const QVariantMap kParams = {{QStringLiteral("uid"), 7}, {QStringLiteral("name"), QStringLiteral("a b")}};

TEST(QSAPIManagerRequest, PostCarriesTheFormBody)
{
    QSAPIManager manager(kBase);
    EXPECT_EQ(manager.apiPath(), QLatin1String("api/1"));
    EXPECT_EQ(manager.methodPrefix(), QLatin1String("quarnsync_"));
    const QSAPIRequest request = manager.requestWithMethod(QStringLiteral("getinfo"), kParams);
    EXPECT_EQ(request.url, QUrl(QStringLiteral("https://api.example.test/base/api/1/quarnsync_getinfo")));
    EXPECT_EQ(request.httpMethod, QByteArray("POST"));
    EXPECT_EQ(request.body, QByteArray("name=a%20b&uid=7"));  // QVariantMap order: by key
    // Counts the encoded bytes: "name=a%20b" is 10, "&" is 1 and "uid=7" is 5, so 16.
    EXPECT_EQ(request.header("Content-Length"), QByteArray("16"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    EXPECT_TRUE(request.header("User-Agent").isEmpty());
    EXPECT_EQ(request.timeoutSeconds, 300);
}

TEST(QSAPIManagerRequest, GetCarriesTheParametersAsQuery)
{
    // Here the base ends in a slash, which must not be doubled before the API path, and an empty
    // prefix leaves the method name bare.
    QSAPIManager manager(QUrl(QStringLiteral("https://api.example.test/")), QStringLiteral("api/2"), QString());
    manager.setHTTPMethod(QStringLiteral("GET"));
    manager.setUserAgent(QStringLiteral("Vask/1.0"));
    const QSAPIRequest request = manager.requestWithMethod(QStringLiteral("status"), kParams);
    // Compares the encoded form, because the readable form of a QUrl can show %20 as a space.
    EXPECT_EQ(request.url.toEncoded(), QByteArray("https://api.example.test/api/2/status?name=a%20b&uid=7"));
    EXPECT_TRUE(request.body.isEmpty());
    EXPECT_TRUE(request.header("Content-Length").isEmpty());
    EXPECT_EQ(request.header("User-Agent"), QByteArray("Vask/1.0"));

    // hasQuery() is also true for a URL that ends in a bare "?", so this checks that no parameters
    // means no question mark either.
    const QSAPIRequest bare = manager.requestWithMethod(QStringLiteral("status"), {});
    EXPECT_FALSE(bare.url.hasQuery());
}

TEST(QSAPIManagerRequest, DecodesAsciiJsonOnly)
{
    EXPECT_EQ(QSAPIManager::decodeResponseData(R"({"a":[1,"x"]})").toMap().value("a").toList().size(), 2);
    EXPECT_EQ(QSAPIManager::decodeResponseData(R"([true])").toList(), (QVariantList {true}));
    EXPECT_FALSE(QSAPIManager::decodeResponseData("not json").isValid());
    // These two bytes are a valid UTF-8 letter inside well-formed JSON, so it is the ASCII rule
    // alone that turns the body down.
    EXPECT_FALSE(QSAPIManager::decodeResponseData("{\"a\":\"\xc3\xa9\"}").isValid());
    EXPECT_FALSE(QSAPIManager::decodeResponseData(QByteArray()).isValid());
}

// A plain-HTTP stand-in on the loopback interface answering the method calls.
class LocalService : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The body goes into the JSON string unescaped. That works because the percent-encoded
        // forms sent here hold no quotes or backslashes.
        m_server.Post("/api/1/quarnsync_echo", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content("{\"body\":\"" + request.body + "\"}", "application/json");
        });
        // Gives an answer that arrives in full but is not JSON, to tell a decoding failure from a
        // connection failure.
        m_server.Post("/api/1/quarnsync_broken", [](const httplib::Request&, httplib::Response& response) {
            response.status = 500;
            response.set_content("<html>oops</html>", "text/html");
        });
        m_server.Post("/api/1/quarnsync_slow", [this](const httplib::Request&, httplib::Response& response) {
            // Holds the request until the test lets it go (or gives up).
            std::unique_lock lock(m_mutex);
            // The wait gives up the mutex while it sleeps, so release() can take it. If the flag
            // is already set, the handler answers without sleeping.
            m_release.wait_for(lock, std::chrono::seconds(10), [this] { return m_released; });
            response.set_content("{}", "application/json");
        });
        // Binding before the thread starts makes the port known to baseUrl() by the time a test
        // runs.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(m_port, 0);
        // listen_after_bind() blocks until the server is stopped, hence a thread of its own.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() only ends a server that is already running.
        for (int waited = 0; !m_server.is_running() && waited < kStartWaitMilliseconds; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(m_server.is_running());
    }
    void TearDown() override
    {
        // The order matters: a handler still held would delay the end of the server, stop() makes
        // listen_after_bind() return, and only then can the join finish. Destroying a thread that
        // was not joined would end the program.
        release();
        m_server.stop();
        m_thread.join();
    }
    void release()
    {
        // Setting the flag under the mutex keeps a handler from missing the wake-up between its
        // check of the flag and its sleep.
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_release.notify_all();
    }
    QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_release;
    // Guarded by m_mutex. Once set it stays set, so later slow requests of the same test are not
    // held.
    bool m_released = false;
};

TEST_F(LocalService, SynchronousCallReturnsTheDecodedAnswer)
{
    QSAPIManager manager(baseUrl());
    // The host is a numeric address, so this needs no name server.
    EXPECT_TRUE(manager.isReachable());
    const QVariant answer = manager.sendSynchronousRequest(QStringLiteral("echo"), kParams);
    EXPECT_EQ(answer.toMap().value("body").toString(), QLatin1String("name=a%20b&uid=7"));
    EXPECT_EQ(manager.statusCode(), 200);

    EXPECT_FALSE(manager.sendSynchronousRequest(QStringLiteral("broken"), {}).isValid());
    EXPECT_EQ(manager.statusCode(), 500);  // not JSON, but the real status

    // Nothing is expected to listen on port 1, so the connection fails. A new manager is used
    // because the first one still holds the 500 of the call before.
    QSAPIManager nowhere(QUrl(QStringLiteral("http://127.0.0.1:1")));
    EXPECT_FALSE(nowhere.sendSynchronousRequest(QStringLiteral("echo"), {}).isValid());
    EXPECT_EQ(nowhere.statusCode(), 0);
}

TEST_F(LocalService, AsynchronousCallsAnnounceTheirOutcome)
{
    QSAPIManager manager(baseUrl());
    // A spy records only what is emitted after it is made, so both come before the first request.
    QSignalSpy responses(&manager, &QSAPIManager::QSAPIManagerResponseNotification);
    QSignalSpy failures(&manager, &QSAPIManager::QSAPIManagerConnectionFailureNotification);

    manager.sendRequest(QStringLiteral("echo"), {{QStringLiteral("k"), QStringLiteral("v")}});
    ASSERT_TRUE(responses.wait(10000));
    // Taking the entry out leaves the spy empty, so the next takeFirst() reads the next answer.
    const QVariantMap userInfo = responses.takeFirst().first().toMap();
    EXPECT_EQ(userInfo.value(QSAPIManagerMethodKey).toString(), QLatin1String("echo"));
    EXPECT_EQ(userInfo.value(QSAPIManagerResponseObjectKey).toMap().value("body").toString(), QLatin1String("k=v"));

    manager.sendRequest(QStringLiteral("broken"), {});
    ASSERT_TRUE(responses.wait(10000));
    EXPECT_TRUE(responses.takeFirst().first().toMap().isEmpty());  // an answer that does not decode

    QSAPIManager nowhere(QUrl(QStringLiteral("http://127.0.0.1:1")));
    QSignalSpy refused(&nowhere, &QSAPIManager::QSAPIManagerConnectionFailureNotification);
    nowhere.sendRequest(QStringLiteral("echo"), {});
    EXPECT_TRUE(refused.wait(10000));
    // The undecodable answer above counted as a response, and the refused connection belongs to
    // the other manager, so this spy saw nothing.
    EXPECT_EQ(failures.size(), 0);
}

TEST_F(LocalService, CancelledCallsPostNothing)
{
    QSAPIManager idle(baseUrl());
    idle.cancelAllActiveConnections();  // nothing in flight: nothing happens

    // Held by pointer so that the test can destroy the manager midway and still read the spies.
    auto manager = std::make_unique<QSAPIManager>(baseUrl());
    QSignalSpy responses(manager.get(), &QSAPIManager::QSAPIManagerResponseNotification);
    QSignalSpy failures(manager.get(), &QSAPIManager::QSAPIManagerConnectionFailureNotification);
    manager->sendRequest(QStringLiteral("slow"), {});
    manager->cancelAllActiveConnections();
    // The slow handler holds its request for up to ten seconds, so ending in under five shows that
    // the cancellation freed the worker, not the server's answer.
    QElapsedTimer timer;
    timer.start();
    manager.reset();  // waits for its worker, which stops at once
    EXPECT_LT(timer.elapsed(), 5000);
    // Runs events still queued for this thread, so that a late signal would be counted below.
    QCoreApplication::processEvents();
    EXPECT_EQ(responses.size(), 0);
    EXPECT_EQ(failures.size(), 0);
}

} // namespace
