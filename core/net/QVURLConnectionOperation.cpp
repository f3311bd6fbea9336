/*
 * Runs the exchanges of one request in a loop. While performConnection waits in the transport, the
 * transport calls back into the methods at the end, which store the reply, move the time-out and
 * tell the delegate; connectionDidFinishLoading or connectionDidFailWithError then decides whether
 * main goes round again. A callback stops the transport by returning false, and m_timedOut or
 * m_tooLarge records why, so that performConnection can put the real cause in place of the
 * transport's error. m_mutex guards what the public getters read and is not held during delegate
 * calls.
 */
#include "core/net/QVURLConnectionOperation.h"

#include "core/net/QVClock.h"
#include "core/net/QVCurlTransport.h"
#include "core/net/QVNetworkRequestManagerDelegate.h"
#include "core/net/QVURLError.h"
#include "platform/log/Log.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <limits>

namespace {

// A request that names no time-out still gets one.
constexpr double kDefaultTimeoutInterval = 60;
// The slowest average a whole exchange may keep up (bytes per second) on top
// of its time-out: far below any real link, far above a deliberate trickle.
constexpr double kMinimumAverageRate = 1024;
const QString kUploadChunkPath = QStringLiteral("/api/2/qss/upload_chunk");
const QByteArray kCharsetSuffix = " ; charset=UTF-8";

// Clamps first, because converting a double outside the range of qint32 is undefined behaviour.
// 2.9 becomes 2 and 0.5 becomes 0.
qint32 wholeSeconds(double seconds)
{
    if (seconds >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (seconds <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return qint32(seconds); // truncates toward zero
}

// The "offset" and "filepath" query values as the upload trace shows them:
// the scan stops at "filepath", so "offset" counts only when it comes first.
struct UploadTraceValues {
    QString offset = QStringLiteral("(null)");
    QString filePath = QStringLiteral("(null)");
};

// For "?offset=5&filepath=/a" both values are found; for "?filepath=/a&offset=5" the offset stays
// "(null)".
UploadTraceValues uploadTraceValues(const QUrl& url)
{
    UploadTraceValues values;
    const QString text = url.toString(QUrl::FullyEncoded);
    const qsizetype mark = text.indexOf(QLatin1Char('?'));
    if (mark < 0)
        return values;
    // Splits before decoding, so an encoded "&" or "=" inside a value does not break it up.
    // Everything after the first "=" belongs to the value: "a=b=c" gives key "a" and value "b=c".
    for (const QString& pair : text.mid(mark + 1).split(QLatin1Char('&'))) {
        const QString key = QUrl::fromPercentEncoding(pair.section(QLatin1Char('='), 0, 0).toUtf8());
        const QString value = QUrl::fromPercentEncoding(pair.section(QLatin1Char('='), 1).toUtf8());
        if (key == QLatin1String("offset"))
            values.offset = value;
        if (key == QLatin1String("filepath")) {
            values.filePath = value;
            break;
        }
    }
    return values;
}

// Gives an invalid QVariant when the body does not parse, which includes an empty body.
QVariant decodedJson(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return {};
    return document.toVariant();
}

} // namespace

// The request must not be null, as it is dereferenced here. Members are initialised in declaration
// order, so m_networkRequest is already set when the wire request is built from it.
// m_initialTimeout keeps the starting value because slideTimeout overwrites the request's own
// time-out.
QVURLConnectionOperation::QVURLConnectionOperation(QVNetworkRequestPtr request,
                                                   QVNetworkRequestManagerDelegate* delegate,
                                                   std::shared_ptr<QVNetworkTransport> transport,
                                                   std::shared_ptr<QVClock> clock)
    : platform::Operation(Kind::Asynchronous),
      m_networkRequest(std::move(request)),
      m_requestDelegate(delegate),
      m_transport(std::move(transport)),
      m_clock(std::move(clock)),
      m_request(urlRequestWithNetworkRequest(*m_networkRequest)),
      m_initialTimeout(m_networkRequest->timeout() > 0 ? m_networkRequest->timeout() : kDefaultTimeoutInterval)
{
    setName(QStringLiteral("connection ") + platform::log::safeUrl(m_networkRequest->url()));
}

std::shared_ptr<QVURLConnectionOperation> QVURLConnectionOperation::create(
    QVNetworkRequestPtr request, QVNetworkRequestManagerDelegate* delegate)
{
    return create(std::move(request), delegate, QVCurlTransport::shared(), QVClock::system());
}

std::shared_ptr<QVURLConnectionOperation> QVURLConnectionOperation::create(
    QVNetworkRequestPtr request, QVNetworkRequestManagerDelegate* delegate,
    std::shared_ptr<QVNetworkTransport> transport, std::shared_ptr<QVClock> clock)
{
    return std::make_shared<QVURLConnectionOperation>(std::move(request), delegate,
                                                      std::move(transport), std::move(clock));
}

QVURLRequest QVURLConnectionOperation::urlRequestWithNetworkRequest(const QVNetworkRequest& request)
{
    QVURLRequest urlRequest;
    urlRequest.url = request.url();
    urlRequest.method = request.method().toLatin1();
    urlRequest.timeoutInterval = wholeSeconds(request.timeout());
    // The suffix is added to whatever type the request names: "application/json" goes out as
    // "application/json ; charset=UTF-8".
    urlRequest.setHeader("Content-Type", request.contentType().toUtf8() + kCharsetSuffix);
    if (!request.userAgent().isEmpty())
        urlRequest.setHeader("User-Agent", request.userAgent().toUtf8());
    if (request.acceptGzipEncoding())
        urlRequest.setHeader("Accept-Encoding", "gzip");
    urlRequest.body = request.body();
    // Set for an empty body too, as "0".
    urlRequest.setHeader("Content-Length", QByteArray::number(qint64(request.body().size())));
    return urlRequest;
}

void QVURLConnectionOperation::cancel()
{
    // Comes before the pause is ended, so that the thread waking from it already finds the
    // operation cancelled.
    platform::Operation::cancel();
    // Ends a retry pause taken for this exchange; the transport notices the
    // cancel at its next poll and the operation then finishes on its thread.
    m_networkRequest->cancellation().cancel();
}

QVariant QVURLConnectionOperation::connectionInfo() const
{
    std::lock_guard lock(m_mutex);
    return m_connectionInfo;
}

void QVURLConnectionOperation::setConnectionInfo(const QVariant& info)
{
    std::lock_guard lock(m_mutex);
    m_connectionInfo = info;
}

QByteArray QVURLConnectionOperation::responseData() const
{
    std::lock_guard lock(m_mutex);
    // The copy is made under the lock. Bytes that storeData appends later do not show up in it.
    return *m_responseData;
}

qint64 QVURLConnectionOperation::statusCode() const
{
    std::lock_guard lock(m_mutex);
    return m_statusCode;
}

QString QVURLConnectionOperation::responseMIMEType() const
{
    std::lock_guard lock(m_mutex);
    return m_responseMIMEType;
}

QVNetworkResponsePtr QVURLConnectionOperation::response() const
{
    std::lock_guard lock(m_mutex);
    return m_response;
}

QVURLRequest QVURLConnectionOperation::request() const
{
    std::lock_guard lock(m_mutex);
    return m_request;
}

void QVURLConnectionOperation::setResponse(const QVNetworkResponsePtr& response)
{
    std::lock_guard lock(m_mutex);
    m_response = response;
}

void QVURLConnectionOperation::main()
{
    for (;;) {
        const platform::Error error = performConnection();
        // A cancelled exchange skips both outcome methods, so the delegate is neither asked about
        // a repeat nor told of an end.
        if (isCancelled())
            break;
        const Outcome outcome = error ? connectionDidFailWithError(error) : connectionDidFinishLoading();
        // Asked again because a cancel can arrive while the delegate is deciding on a repeat.
        if (outcome == Outcome::Completed || isCancelled())
            break;
        // Reschedule: a new connection with the same request, without the old body.
        std::lock_guard lock(m_mutex);
        // A new buffer instead of clearing the old one, which was handed to the response of the
        // ended attempt.
        m_responseData = std::make_shared<QByteArray>();
    }
    finish();
}

platform::Error QVURLConnectionOperation::performConnection()
{
    // The transport works from a copy, so the changes slideTimeout makes to m_request do not reach
    // the running exchange. They take effect through transportShouldContinue.
    const QVURLRequest request = this->request();
    // Both flags describe a single attempt. One left over from the last attempt would give an
    // unrelated failure of the next the wrong error code.
    m_timedOut = false;
    m_tooLarge = false;
    m_bytesMoved = 0;
    m_totalBytesWrittenReported = 0;
    m_connectionStartedAt = m_clock->now();
    m_networkRequest->setStartedAt(m_connectionStartedAt);
    const platform::Error error = m_transport->perform(request, *this);
    // The transport was stopped by a false return and knows no reason for it. The code set here is
    // what the delegate sees when it decides on a repeat.
    if (error && m_timedOut)
        return platform::Error(kQVURLErrorDomain, kQVURLErrorTimedOut,
                               QStringLiteral("The request timed out."));
    if (error && m_tooLarge)
        return platform::Error(kQVURLErrorDomain, kQVURLErrorDataLengthExceedsMaximum,
                               QStringLiteral("The reply is larger than %1 bytes")
                                   .arg(m_networkRequest->maximumResponseSize() > 0
                                            ? m_networkRequest->maximumResponseSize()
                                            : QVNetworkRequest::kDefaultMaximumResponseSize));
    return error;
}

bool QVURLConnectionOperation::delegateMayHear() const
{
    return m_requestDelegate && !isCancelled();
}

QVURLConnectionOperation::Outcome QVURLConnectionOperation::connectionDidFailWithError(
    const platform::Error& error)
{
    const auto response = QVNetworkResponse::withError(error, connectionInfo());
    // Stored before the delegate is asked, so response() already gives the failed attempt's answer
    // during that call.
    setResponse(response);
    // Synchronous requests are asked as well; for them just the notifications below are left out.
    if (m_requestDelegate && m_requestDelegate->requestShouldRescheduleForResponse(m_networkRequest, response))
        return Outcome::Rescheduled;
    if (isCancelled())
        return Outcome::Completed;
    if (!m_networkRequest->synchronous() && delegateMayHear()) {
        m_requestDelegate->requestDidFailWithError(request(), error, connectionInfo());
        m_requestDelegate->requestDidFailWithResponse(m_networkRequest, response);
    }
    QV_LOG("Connection %s failed with error %s",
           qUtf8Printable(platform::log::safeUrl(m_networkRequest->url())),
           qUtf8Printable(error.description()));
    return Outcome::Completed;
}

QVURLConnectionOperation::Outcome QVURLConnectionOperation::connectionDidFinishLoading()
{
    QVNetworkResponsePtr response = this->response();
    if (!response) {
        // The transport finished without reporting an answer; keep what it left.
        std::lock_guard lock(m_mutex);
        m_response = std::make_shared<QVNetworkResponse>(m_responseData, quint64(m_statusCode),
                                                         m_responseMIMEType, m_connectionInfo);
        response = m_response;
    }
    // Decoded before the question about a repeat, so the delegate can judge by the parsed object.
    // The match is on part of the type, so "application/problem+json" counts too.
    if (response->MIMEType().contains(QLatin1String("json")))
        response->setResponseObject(decodedJson(response->responseData()));
    if (m_requestDelegate && m_requestDelegate->requestShouldRescheduleForResponse(m_networkRequest, response))
        return Outcome::Rescheduled;
    if (isCancelled())
        return Outcome::Completed;
    if (!m_networkRequest->synchronous() && delegateMayHear()) {
        m_requestDelegate->requestDidCompleteSuccessfully(request(), responseData(), connectionInfo());
        m_requestDelegate->requestDidFinishLoadingResponse(m_networkRequest, response);
    }
    if (isUploadChunkTraced())
        QV_LOG("@connectionDidFinishLoading: Upload_Chunk completed");
    return Outcome::Completed;
}

void QVURLConnectionOperation::slideTimeout(double now)
{
    QVNetworkRequest& request = *m_networkRequest;
    // The time-out is measured from the start of the connection, so it has to grow with each
    // event. With a time-out of 30 and a start at 100, an event at 110 makes it 40 and one at 115
    // makes it 45: the end moves to 145, which is 30 seconds after the last event.
    const double timeout = (now - request.startedAt()) + request.timeout();
    request.setStartedAt(now);
    {
        std::lock_guard lock(m_mutex);
        m_request.timeoutInterval = wholeSeconds(timeout);
    }
    request.setTimeout(timeout);
}

bool QVURLConnectionOperation::isUploadChunkTraced() const
{
    return m_networkRequest->debugLog() && m_networkRequest->url().path() == kUploadChunkPath;
}

void QVURLConnectionOperation::logUploadTrace(const char* event, double timeout) const
{
    if (!isUploadChunkTraced())
        return;
    const UploadTraceValues values = uploadTraceValues(m_networkRequest->url());
    QV_LOG("%s: Upload_Chunk timeout =====> %f, offset: %s, path: %s", event, timeout,
           qUtf8Printable(values.offset), qUtf8Printable(values.filePath));
}

void QVURLConnectionOperation::transportDidSendBodyData(qint64 totalBytesWritten,
                                                        qint64 totalBytesExpected)
{
    const double now = m_clock->now();
    // The transport reports running totals. Reports of 1000 and then 3000 make a second step of
    // 2000 bytes.
    const qint64 bytesWritten = totalBytesWritten - m_totalBytesWrittenReported;
    m_totalBytesWrittenReported = totalBytesWritten;
    m_bytesMoved += bytesWritten;
    slideTimeout(now);
    logUploadTrace("@didSendBodyData", m_networkRequest->timeout());
    // The first step of an operation only starts the clock for the rate.
    if (m_prevTimestampForTransferRate != 0 && delegateMayHear()) {
        // Bytes per second over the last step: 2000 bytes in half a second give 4000.
        const float ratio = float(bytesWritten) / float(now - m_prevTimestampForTransferRate);
        // Sent for synchronous requests too, unlike the calls for a response or received data.
        m_requestDelegate->requestDidSendBodyData(m_networkRequest, bytesWritten, totalBytesWritten,
                                                  totalBytesExpected, ratio);
    }
    m_prevTimestampForTransferRate = now;
}

void QVURLConnectionOperation::transportDidReceiveResponse(quint64 statusCode, const QString& mimeType)
{
    QVNetworkResponsePtr response;
    {
        std::lock_guard lock(m_mutex);
        // A further answer within the same exchange starts with an empty body.
        m_responseData = std::make_shared<QByteArray>();
        m_statusCode = qint64(statusCode);
        m_responseMIMEType = mimeType;
        // The response gets the buffer while it is still empty. storeData appends to the same
        // buffer, and connectionDidFinishLoading later reads the whole body through the response.
        m_response = std::make_shared<QVNetworkResponse>(m_responseData, statusCode, mimeType,
                                                         m_connectionInfo);
        response = m_response;
    }
    if (!m_networkRequest->synchronous() && delegateMayHear())
        m_requestDelegate->requestDidReceiveResponse(m_networkRequest, response);
}

bool QVURLConnectionOperation::transportDidReceiveData(const QByteArray& data)
{
    slideTimeout(m_clock->now());
    m_bytesMoved += data.size();
    logUploadTrace("@didReceiveData", m_networkRequest->timeout());
    // With a handler the bytes go to it alone: the delegate does not hear of them, responseData()
    // stays empty and the size limit is not applied.
    if (const auto& handler = m_networkRequest->dataHandlerBlock()) {
        handler(data);
        return !isCancelled();
    }
    // These defaults hold when the delegate is not asked: the data is kept and the exchange goes
    // on.
    bool shouldStore = true;
    bool shouldCancel = false;
    if (!m_networkRequest->synchronous() && delegateMayHear())
        m_requestDelegate->requestDidReceiveData(m_networkRequest, data, response(), shouldStore,
                                                 shouldCancel);
    // A wish to cancel wins over shouldStore, so this piece is not kept.
    if (shouldCancel) {
        cancel();
        return false;
    }
    if (shouldStore && !storeData(data))
        return false;
    return !isCancelled();
}

bool QVURLConnectionOperation::storeData(const QByteArray& data)
{
    const qint64 limit = m_networkRequest->maximumResponseSize() > 0 ? m_networkRequest->maximumResponseSize()
                                                                      : QVNetworkRequest::kDefaultMaximumResponseSize;
    std::lock_guard lock(m_mutex);
    // Checked before appending, so a piece that would cross the limit is dropped whole. With a
    // limit of 1000 and 900 bytes held, 100 more fit and 101 do not.
    if (m_responseData->size() + data.size() > limit) {
        m_tooLarge = true;
        return false;
    }
    m_responseData->append(data);
    return true;
}

bool QVURLConnectionOperation::exceedsWholeExchangeLimit(double now) const
{
    // Bytes sent and received both count. A time-out of 60 and 102400 bytes moved allow 60 + 100 =
    // 160 seconds. The starting time-out is used because the sliding one grows with each event,
    // however small.
    const double allowed = m_initialTimeout + double(m_bytesMoved) / kMinimumAverageRate;
    return now - m_connectionStartedAt > allowed;
}

bool QVURLConnectionOperation::transportShouldContinue()
{
    // Comes before the time checks, so a cancelled exchange is not marked as timed out.
    if (isCancelled())
        return false;
    const double timeout = m_networkRequest->timeout() > 0 ? m_networkRequest->timeout()
                                                           : kDefaultTimeoutInterval;
    const double now = m_clock->now();
    // Both limits count from the start of this connection. The first catches a silent link, the
    // second one that keeps sending too little.
    if (now - m_connectionStartedAt > timeout || exceedsWholeExchangeLimit(now)) {
        m_timedOut = true;
        return false;
    }
    return true;
}
