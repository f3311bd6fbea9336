/*
 * Carries out one HTTP exchange with libcurl and reports its course to the caller's events.
 * perform() borrows a session from the pool for the current extra CA file, sets the options, and
 * lets runTransfer() drive the transfer on the calling thread. libcurl's callbacks reach the
 * request, the events and the progress so far through one Exchange on the stack. A stop asked for
 * by the events is remembered there and takes precedence over libcurl's result, which is otherwise
 * translated into a URL error code and a message.
 */
#include "core/net/QVCurlTransport.h"

#include "core/net/QVCurlSessionPool.h"
#include "core/net/QVURLError.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// How long one wait for the socket may last before the events are polled again.
constexpr int kPollIntervalMs = 20;

struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The media type without its parameters: "application/json; charset=utf-8"
// becomes "application/json".
QString mediaTypeOf(const char* contentType)
{
    if (!contentType)
        return {};
    const QString text = QString::fromLatin1(contentType);
    return text.section(QLatin1Char(';'), 0, 0).trimmed();
}

// State of one exchange, handed to libcurl's callbacks.
struct Exchange {
    CURL* easy = nullptr;
    const QVURLRequest* request = nullptr;
    QVNetworkTransport::Events* events = nullptr;
    // Next body byte to hand to libcurl, from 0 to the body size; onSeekBody() moves it back when
    // the body has to be sent again.
    qsizetype bodyOffset = 0;
    // Highest upload count passed on so far, so that progress calls without new bytes raise no
    // event.
    curl_off_t reportedUpload = 0;
    bool responseReported = false;
    // Stays true once set. perform() looks at it before the curl result, because a stopped
    // transfer may end with various codes.
    bool stopped = false;

    // Asks the events only until the first refusal; after that the answer remains false without
    // another call.
    bool keepGoing()
    {
        if (!stopped && !events->transportShouldContinue())
            stopped = true;
        return !stopped;
    }

    void reportResponseOnce()
    {
        if (responseReported)
            return;
        long status = 0;
        const char* contentType = nullptr;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &contentType);
        // Interim answers (100 Continue) are not the response.
        if (status < 200)
            return;
        responseReported = true;
        events->transportDidReceiveResponse(quint64(status), mediaTypeOf(contentType));
    }
};

size_t onHeader(char* data, size_t size, size_t count, void* context)
{
    auto* exchange = static_cast<Exchange*>(context);
    const size_t length = size * count;
    // Trimming removes the line end, so the blank line that closes a header block becomes empty.
    // For an answer of 100 followed by 200, the first blank line reports nothing, the second
    // status line clears the flag, and the second blank line reports 200.
    const QByteArray line = QByteArray::fromRawData(data, qsizetype(length)).trimmed();
    if (line.startsWith("HTTP/"))
        exchange->responseReported = false; // a new header block (after 1xx)
    else if (line.isEmpty())
        exchange->reportResponseOnce();
    return length;
}

size_t onData(char* data, size_t size, size_t count, void* context)
{
    auto* exchange = static_cast<Exchange*>(context);
    const size_t length = size * count;
    exchange->reportResponseOnce();
    // Taking fewer bytes than offered makes libcurl end the transfer with a write error; the
    // stopped flag turns that into a cancel in perform().
    if (!exchange->keepGoing())
        return 0;
    // The bytes are copied, because libcurl reuses its buffer after the callback returns.
    if (!exchange->events->transportDidReceiveData(QByteArray(data, qsizetype(length)))) {
        exchange->stopped = true;
        return 0;
    }
    return length;
}

// Hands out the body piece by piece. With a body of 100000 bytes and a buffer of 65536, the calls
// return 65536, then 34464, then 0, which tells libcurl that the body has ended.
size_t onReadBody(char* buffer, size_t size, size_t count, void* context)
{
    auto* exchange = static_cast<Exchange*>(context);
    const QByteArray& body = exchange->request->body;
    const size_t wanted = size * count;
    const size_t left = size_t(body.size() - exchange->bodyOffset);
    const size_t length = std::min(wanted, left);
    std::memcpy(buffer, body.constData() + exchange->bodyOffset, length);
    exchange->bodyOffset += qsizetype(length);
    return length;
}

// libcurl rewinds the body this way when it must send it again, for instance after a reused
// connection turned out to be dead. An offset equal to the body size is valid and leaves nothing
// to read.
int onSeekBody(void* context, curl_off_t offset, int origin)
{
    auto* exchange = static_cast<Exchange*>(context);
    if (origin != SEEK_SET || offset < 0 || offset > exchange->request->body.size())
        return CURL_SEEKFUNC_FAIL;
    exchange->bodyOffset = qsizetype(offset);
    return CURL_SEEKFUNC_OK;
}

int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploadNow)
{
    auto* exchange = static_cast<Exchange*>(context);
    if (uploadNow > exchange->reportedUpload) {
        exchange->reportedUpload = uploadNow;
        exchange->events->transportDidSendBodyData(qint64(uploadNow), qint64(uploadTotal));
    }
    // A nonzero result makes libcurl abort the transfer, so a stop is also noticed while no data
    // arrives.
    return exchange->keepGoing() ? 0 : 1;
}

bool isConnectionReset(long osErrno)
{
    return osErrno == ECONNRESET || osErrno == EPIPE || osErrno == ECONNABORTED;
}

// Translates libcurl's result into the error codes of the request layer. The system error number
// refines two cases: an unreachable network is told apart from a host that refuses, and a reset
// during the TLS handshake from a failed handshake.
int errorCodeFor(CURLcode code, long osErrno)
{
    switch (code) {
    case CURLE_URL_MALFORMAT:
        return kQVURLErrorBadURL;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return kQVURLErrorUnsupportedURL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return kQVURLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return osErrno == ENETUNREACH ? kQVURLErrorNotConnectedToInternet
                                      : kQVURLErrorCannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT:
        return kQVURLErrorTimedOut;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return kQVURLErrorNetworkConnectionLost;
    case CURLE_PEER_FAILED_VERIFICATION:
        return kQVURLErrorServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
        // A peer that hangs up during the handshake is a lost connection,
        // not a refused certificate or cipher.
        return isConnectionReset(osErrno) ? kQVURLErrorNetworkConnectionLost
                                          : kQVURLErrorSecureConnectionFailed;
    // This is also the code that installTrust() returns when the pool has no certificate store.
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
        return kQVURLErrorSecureConnectionFailed;
    case CURLE_ABORTED_BY_CALLBACK:
        return kQVURLErrorCancelled;
    default:
        return kQVURLErrorUnknown;
    }
}

// What the log and the caller read. libcurl's text for a connection that
// ends early names the TLS library ("OpenSSL SSL_read: ... unexpected eof"),
// which reads like a refused certificate: say what happened instead.
QString errorMessageFor(CURLcode result, long osErrno, const char* errorText)
{
    // Goes through errorCodeFor() so that the text and the code agree on what counts as a lost
    // connection.
    if (errorCodeFor(result, osErrno) == kQVURLErrorNetworkConnectionLost)
        return isConnectionReset(osErrno) ? QStringLiteral("The connection was reset by the server")
                                          : QStringLiteral("The server closed the connection before the reply was complete");
    // The buffer stays empty when libcurl has no details; its general text for the code is used
    // then.
    return errorText[0] ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(result));
}

using HeaderList = std::unique_ptr<curl_slist, CurlListDeleter>;

HeaderList headerListFor(const QVURLRequest& request, bool hasBody)
{
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.headers) {
        // libcurl writes these itself: it decodes what it asked gzip for, and
        // it counts the body it sends.
        if (name.compare("Accept-Encoding", Qt::CaseInsensitive) == 0)
            continue;
        if (hasBody && name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            continue;
        // libcurl copies the string into the list, so the temporary may go away at once.
        list = curl_slist_append(list, (name + ": " + value).constData());
    }
    // No "Expect: 100-continue" round trip before a body.
    list = curl_slist_append(list, "Expect:");
    return HeaderList(list);
}

void configureBody(CURL* easy, const QVURLRequest& request, Exchange& exchange)
{
    if (request.method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        return;
    }
    // No body pointer is set, so libcurl fetches the body through onReadBody(); the size given
    // next lets it announce the length up front.
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, onReadBody);
    curl_easy_setopt(easy, CURLOPT_READDATA, &exchange);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, onSeekBody);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, &exchange);
    // Replaces only the method word: a PUT is still sent with the body handling of a POST.
    if (request.method != "POST")
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.constData());
}

void configureTls(CURL* easy, QVCurlSessionPool& sessions)
{
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the host being contacted, in addition to the
    // chain check above.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // The pool's store, read once, replaces libcurl's reading of the CA
    // bundle for every new connection.
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &QVCurlSessionPool::installTrust);
    // libcurl keeps this pointer, so the pool has to outlive the session's use of it; the
    // transport holds its pools in m_pools.
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &sessions);
}

// Runs the transfer, polling the events between waits for the socket.
CURLcode runTransfer(CURLM* multi, CURL* easy, Exchange& exchange)
{
    curl_multi_add_handle(multi, easy);
    // Starts at 1 so that the loop performs at least once; libcurl then overwrites it with the
    // number of unfinished transfers.
    int running = 1;
    CURLcode result = CURLE_OK;
    while (running) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        // Leaving here produces no completion message, so the result is still CURLE_OK. The caller
        // must therefore check the stopped flag before it trusts the result.
        if (running && !exchange.keepGoing())
            break;
        // Returns early when the socket is ready. On a silent connection the wait ends after 20
        // ms, which bounds how long a stop goes unnoticed between rounds.
        if (running)
            curl_multi_poll(multi, nullptr, 0, kPollIntervalMs, nullptr);
    }
    int left = 0;
    // The transfer's own result arrives only in this message, and it has to be read before the
    // handle is removed, which invalidates it.
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE)
            result = message->data.result;
    }
    // Ends a transfer that is still running and frees the easy handle for the next exchange; the
    // multi handle keeps reusable connections.
    curl_multi_remove_handle(multi, easy);
    return result;
}

void configureExchange(CURL* handle, const QByteArray& url, const HeaderList& headers, char* errorText)
{
    curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for time-outs, which would be unsound in a process with
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // HTTP/2 when the server offers it in the TLS handshake, else HTTP/1.1;
    // either way the connection stays open for the next exchange.
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    // Keeps a proxy's answer to CONNECT away from onHeader(), where its 200 would pass for the
    // server's response.
    curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

void configureEvents(CURL* handle, Exchange& exchange)
{
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
    // Progress calls are off by default; without this onProgress() would not run, and neither
    // upload counts nor its stop checks would happen.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);
}

} // namespace

QVCurlTransport::QVCurlTransport() = default;

QVCurlTransport::~QVCurlTransport() = default;

// One pool per extra CA file, because a pool loads its trust once and its open connections were
// verified against it. The reference stays valid while the map grows, since the map holds pointers
// to the pools.
QVCurlSessionPool& QVCurlTransport::sessionsFor(const QByteArray& extraCaFile)
{
    std::lock_guard lock(m_poolsMutex);
    std::unique_ptr<QVCurlSessionPool>& pool = m_pools[extraCaFile];
    if (!pool)
        pool = std::make_unique<QVCurlSessionPool>(extraCaFile);
    return *pool;
}

platform::Error QVCurlTransport::perform(const QVURLRequest& request, Events& events)
{
    if (!request.url.isValid())
        return platform::Error(kQVURLErrorDomain, kQVURLErrorBadURL, QStringLiteral("bad URL"));
    // Everything libcurl points at outlives the exchange; the session's
    // options are reset before its next use.
    const QByteArray extraCaFile = qgetenv(kQVExtraCAFileVariable);
    QVCurlSessionPool& sessions = sessionsFor(extraCaFile);
    QVCurlSessionPool::SessionPtr session = sessions.acquire();
    if (!session)
        return platform::Error(kQVURLErrorDomain, kQVURLErrorUnknown, QStringLiteral("no curl handle"));
    // Starts out empty, which errorMessageFor() relies on to tell whether libcurl wrote a text.
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray url = request.url.toEncoded();
    const bool hasBody = request.method != "GET";
    const HeaderList headers = headerListFor(request, hasBody);
    Exchange exchange;
    CURL* handle = session->easy;
    exchange.easy = handle;
    exchange.request = &request;
    exchange.events = &events;

    configureExchange(handle, url, headers, errorText);
    // The header itself was left out of the list; set as an option, it makes libcurl both send it
    // and decode the answer.
    if (!request.header("Accept-Encoding").isEmpty())
        curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, request.header("Accept-Encoding").constData());
    configureBody(handle, request, exchange);
    configureTls(handle, sessions);
    configureEvents(handle, exchange);

    const CURLcode result = runTransfer(session->multi, handle, exchange);
    long osErrno = 0;
    curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osErrno);
    long opened = 0;
    curl_easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &opened);
    // Counts new connections only: an exchange over a connection that was already open adds 0.
    m_connectionsOpened += quint64(std::max(0L, opened));
    if (!exchange.stopped && result == CURLE_OK)
        exchange.reportResponseOnce(); // an answer without body or blank line still counts
    // Comes after the last use of the handle, since another thread may borrow the session as soon
    // as it is back.
    sessions.release(std::move(session));
    if (exchange.stopped)
        return platform::Error(kQVURLErrorDomain, kQVURLErrorCancelled, QStringLiteral("stopped"));
    // An HTTP error status is no transport error: a 404 ends here with an empty error, and the
    // caller learns the status from the response event.
    if (result == CURLE_OK)
        return {};
    return platform::Error(kQVURLErrorDomain, errorCodeFor(result, osErrno),
                           errorMessageFor(result, osErrno, errorText));
}

std::shared_ptr<QVNetworkTransport> QVCurlTransport::shared()
{
    // One transport for the whole process lets its users share the pools and their open
    // connections.
    static const auto transport = std::make_shared<QVCurlTransport>();
    return transport;
}
