/*
 * Turns a method name and parameters into an HTTP request, carries it out with libcurl and decodes
 * the JSON answer. Synchronous requests run on the caller's thread and return the value; the
 * others run on the worker pool and report through signals emitted there. m_activeRequests holds a
 * cancel flag for each pending asynchronous request. Whoever removes the entry first, the worker
 * or cancelAllActiveConnections(), decides whether a signal follows.
 */
#include "core/api/QSAPIManager.h"

#include "core/util/DictionaryAdditions.h"
#include "platform/log/Log.h"

#include <QJsonDocument>

#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>

namespace {

const QByteArray kGetMethod = QByteArrayLiteral("GET");
const QByteArray kPostMethod = QByteArrayLiteral("POST");
const QByteArray kContentLengthHeader = QByteArrayLiteral("Content-Length");

// The status and body count only when answered is true, errorText only when it is false.
struct TransferResult {
    bool answered = false;  // a response arrived (whatever its status)
    long status = 0;
    QByteArray body;
    QString errorText;
};

size_t appendBody(char* data, size_t size, size_t count, void* userData)
{
    // The data has no terminating zero, so its length is passed along. Returning anything but that
    // length makes libcurl abort the transfer.
    static_cast<QByteArray*>(userData)->append(data, qsizetype(size * count));
    return size * count;
}

int checkCancelled(void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* cancelled = static_cast<const std::atomic_bool*>(userData);
    // A non-zero result aborts the transfer. Synchronous requests pass a null flag and so cannot
    // be cancelled.
    return cancelled && cancelled->load() ? 1 : 0;
}

// The caller owns the list and frees it after the transfer, since libcurl keeps only the pointer.
// The append copies each line, so the temporary string may go.
curl_slist* headerList(const QSAPIRequest& request)
{
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.headers) {
        // libcurl writes the length of the body it sends itself.
        if (name.compare(kContentLengthHeader, Qt::CaseInsensitive) != 0)
            list = curl_slist_append(list, (name + ": " + value).constData());
    }
    return list;
}

// One blocking exchange. TLS peers and host names are always verified.
TransferResult performTransfer(const QSAPIRequest& request, const std::atomic_bool* cancelled)
{
    TransferResult result;
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.errorText = QStringLiteral("cannot create a transfer");
        return result;
    }
    const QByteArray url = request.url.toEncoded();
    curl_slist* headers = headerList(request);
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // A URL with another scheme, such as file, fails instead of being fetched.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its timeouts, which would disturb a process that runs
    // transfers on several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(request.timeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (request.httpMethod == kPostMethod) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl does not copy the body, so the request has to live until the transfer ends. The
        // explicit size lets the body contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    } else if (request.httpMethod != kGetMethod) {
        // Replaces only the verb; the transfer otherwise stays a GET, libcurl's default, and sends
        // no body.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.httpMethod.constData());
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkCancelled);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, cancelled);
    // Progress callbacks are off by default, and without them a cancel flag would not be noticed.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(curl);
    // An HTTP error such as 404 also ends here as answered; only a transfer that fails goes to the
    // other branch.
    if (code == CURLE_OK) {
        result.answered = true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    } else {
        result.errorText = QString::fromUtf8(curl_easy_strerror(code));
        // Drops whatever part arrived, so a broken transfer cannot pass for a short answer.
        result.body.clear();
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

// Trailing slashes of the first part are dropped so that one joins the two: "/api//" and "list"
// give "/api/list", and an empty first part gives "/list".
QString joinedPath(const QString& first, const QString& second)
{
    QString joined = first;
    while (joined.endsWith(QLatin1Char('/')))
        joined.chop(1);
    return joined + QLatin1Char('/') + second;
}

} // namespace

// Names are compared without regard to case and the first match wins; a missing header gives a
// null array.
QByteArray QSAPIRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QSAPIManager::QSAPIManager(QObject* parent)
    : QObject(parent)
    , m_methodPrefix(QString())
{
}

QSAPIManager::QSAPIManager(const QUrl& baseAPIURL, QObject* parent)
    : QSAPIManager(baseAPIURL, kDefaultAPIPath, kDefaultMethodPrefix, parent)
{
}

QSAPIManager::QSAPIManager(const QUrl& baseAPIURL, const QString& apiPath, const QString& methodPrefix,
                           QObject* parent)
    : QObject(parent)
    , m_baseAPIURL(baseAPIURL)
    , m_apiPath(apiPath)
    , m_methodPrefix(methodPrefix.isNull() ? QString() : methodPrefix)
{
}

QSAPIManager::~QSAPIManager()
{
    // Workers use this object, so it has to outlive them. Cancelling first makes running transfers
    // stop at their next progress callback, which keeps the wait short.
    cancelAllActiveConnections();
    m_workers.waitForDone();
}

// Only resolves the host name and connects to nothing, so a host that is down still counts as
// reachable. The lookup blocks the calling thread.
bool QSAPIManager::isReachable() const
{
    const QByteArray host = m_baseAPIURL.host(QUrl::FullyEncoded).toUtf8();
    if (host.isEmpty())
        return false;
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    const bool resolved = ::getaddrinfo(host.constData(), nullptr, &hints, &addresses) == 0;
    if (addresses)
        ::freeaddrinfo(addresses);
    return resolved;
}

QSAPIRequest QSAPIManager::requestWithMethod(const QString& method, const QVariantMap& params) const
{
    const QByteArray parameterText = POSTData(params);
    const QString path = joinedPath(m_apiPath, m_methodPrefix + method);

    // Held to the end so that the verb, user agent and content type belong together: a setter on
    // another thread cannot change the verb between the query and the body.
    QMutexLocker locker(&m_lock);
    QSAPIRequest request;
    request.url = m_baseAPIURL;
    // With base path "/base", API path "api", prefix "x." and method "list" the path becomes
    // "/base/api/x.list".
    request.url.setPath(joinedPath(m_baseAPIURL.path(), path));
    if (!parameterText.isEmpty() && m_HTTPMethod == QLatin1String(kGetMethod))
        request.url.setQuery(QString::fromLatin1(parameterText));
    if (!m_userAgent.isEmpty())
        request.headers.append({"User-Agent", m_userAgent.toUtf8()});
    request.httpMethod = m_HTTPMethod.toLatin1();
    request.headers.append({"Content-Type", m_contentType.toUtf8()});
    if (m_HTTPMethod == QLatin1String(kPostMethod)) {
        request.body = parameterText;
        request.headers.append({kContentLengthHeader, QByteArray::number(parameterText.size())});
    }
    request.timeoutSeconds = kRequestTimeoutSeconds;
    return request;
}

void QSAPIManager::sendRequest(const QString& method, const QVariantMap& params)
{
    const QSAPIRequest request = requestWithMethod(method, params);
    // Shared by the table and the worker, so the flag stays valid when either lets go of it.
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    quint64 requestId;
    {
        QMutexLocker locker(&m_lock);
        requestId = m_nextRequestId++;
        // Entered before the worker starts; a quick transfer would otherwise not find its entry
        // and would be taken for cancelled.
        m_activeRequests.insert(requestId, cancelled);
    }
    m_workers.start([this, requestId, method, request, cancelled] {
        performAsynchronousRequest(requestId, method, request, cancelled);
    });
}

QVariant QSAPIManager::sendSynchronousRequest(const QString& method, const QVariantMap& params)
{
    const TransferResult result = performTransfer(requestWithMethod(method, params), nullptr);
    // 0 stands for no response. As an undecodable answer also returns an invalid value, this
    // status tells the two cases apart.
    m_statusCode = result.answered ? qint64(result.status) : 0;
    if (!result.answered) {
        QV_LOG("%s", qUtf8Printable(result.errorText));
        return {};
    }
    return decodeResponseData(result.body);
}

void QSAPIManager::cancelAllActiveConnections()
{
    QMutexLocker locker(&m_lock);
    // Only sets the flags and does not wait: a transfer may run on for a moment, but with its
    // entry gone it emits nothing.
    for (const CancelFlag& cancelled : std::as_const(m_activeRequests))
        cancelled->store(true);
    m_activeRequests.clear();
}

QVariant QSAPIManager::decodeResponseData(const QByteArray& data)
{
    for (const char c : data) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return {};
    }
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return {};
    return document.toVariant();
}

void QSAPIManager::performAsynchronousRequest(quint64 requestId, const QString& method,
                                              const QSAPIRequest& request, const CancelFlag& cancelled)
{
    const TransferResult result = performTransfer(request, cancelled.get());
    // A request cancelled meanwhile is no longer in the table and posts nothing.
    if (!finishActiveRequest(requestId))
        return;
    if (!result.answered) {
        QV_LOG("Connection failed with error %s", qUtf8Printable(result.errorText));
        // Carries no arguments, so receivers cannot tell from it which request failed.
        emit QSAPIManagerConnectionFailureNotification();
        return;
    }
    QVariantMap userInfo;
    const QVariant value = decodeResponseData(result.body);
    // An answer that cannot be decoded is still announced, but with an empty map, so receivers
    // have to check for the keys.
    if (value.isValid()) {
        userInfo.insert(QSAPIManagerResponseObjectKey, value);
        userInfo.insert(QSAPIManagerMethodKey, method);
    }
    emit QSAPIManagerResponseNotification(userInfo);
}

bool QSAPIManager::finishActiveRequest(quint64 requestId)
{
    QMutexLocker locker(&m_lock);
    // Looking up and removing are one step under the lock, so a request is either finished or
    // cancelled, never both.
    return m_activeRequests.remove(requestId);
}

QString QSAPIManager::userAgent() const
{
    QMutexLocker locker(&m_lock);
    return m_userAgent;
}

void QSAPIManager::setUserAgent(const QString& userAgent)
{
    QMutexLocker locker(&m_lock);
    // Applies to requests built from now on; those already sent hold copies. An empty value leaves
    // the header out.
    m_userAgent = userAgent;
}

QString QSAPIManager::HTTPMethod() const
{
    QMutexLocker locker(&m_lock);
    return m_HTTPMethod;
}

void QSAPIManager::setHTTPMethod(const QString& method)
{
    QMutexLocker locker(&m_lock);
    // Compared exactly with "GET" and "POST" when a request is built, so "post" would go out as a
    // verb of its own, without a body.
    m_HTTPMethod = method;
}

QString QSAPIManager::contentType() const
{
    QMutexLocker locker(&m_lock);
    return m_contentType;
}

void QSAPIManager::setContentType(const QString& contentType)
{
    QMutexLocker locker(&m_lock);
    m_contentType = contentType;
}
