/*
 * Builds HTTP requests for one host, runs them as operations on a private queue and tracks whether
 * the host is reachable. The GET and POST forms fill a request from the current settings and end
 * in performRequest, which either queues it and returns, or waits and records status and body. One
 * mutex guards the settings and is not held while a request runs or a callback is made. A
 * reachability change signals the semaphore that waitForReachabilityUntilDate sleeps on;
 * cancelActiveConnections ends both requests and such waits.
 */
#include "core/net/QVNetworkRequestManager.h"

#include "core/net/QVClock.h"
#include "core/net/QVCurlTransport.h"
#include "core/net/QVNetworkRequestManagerDelegate.h"
#include "core/net/QVReachabilityManager.h"
#include "core/net/QVURLConnectionOperation.h"
#include "core/util/DictionaryAdditions.h"
#include "core/util/StringAdditions.h"

#include <QStringList>

#include <chrono>

namespace {

const QString kGET = QStringLiteral("GET");
const QString kPOST = QStringLiteral("POST");
// How often a reachability wait looks for a cancel.
constexpr auto kReachabilityWaitSlice = std::chrono::milliseconds(50);

} // namespace

QVNetworkRequestManager::QVNetworkRequestManager()
    : m_transport(QVCurlTransport::shared()), m_clock(QVClock::system())
{
}

QVNetworkRequestManager::QVNetworkRequestManager(const QString& host, std::optional<int> port,
                                                 const QString& contentType)
    : QVNetworkRequestManager()
{
    // The setter also registers for reachability, which a plain write would miss. An empty host
    // registers nothing.
    setHost(host);
    m_port = port;
    m_contentType = contentType;
    m_httpMethod = kGET;
}

QVNetworkRequestManager::QVNetworkRequestManager(const QString& host, std::optional<int> port)
    : QVNetworkRequestManager(host, port, kFormContentType)
{
}

QVNetworkRequestManager::~QVNetworkRequestManager()
{
    // A subclass that called shutDown in its own destructor comes through here again, so both
    // steps must bear a second run.
    shutDown();
}

void QVNetworkRequestManager::shutDown()
{
    // The registered callback holds a bare pointer to this object, so the registration has to go
    // before the object does.
    unregisterFromReachability(host());
    // No operation may report to a delegate once its manager is gone.
    cancelActiveConnections();
}

std::unique_ptr<QVNetworkRequestManager> QVNetworkRequestManager::copy() const
{
    auto other = std::make_unique<QVNetworkRequestManager>();
    copySettingsTo(*other);
    return other;
}

void QVNetworkRequestManager::copySettingsTo(QVNetworkRequestManager& other) const
{
    other.setContentType(contentType());
    // This registers the new manager for reachability by itself; its flag starts as reachable,
    // whatever the state here.
    other.setHost(host());
    other.setPort(port());
    other.setUserAgent(userAgent());
    other.setUseSSL(useSSL());
    other.setAcceptGzipEncoding(acceptGzipEncoding());
    other.setTransport(transport());
    other.setClock(clock());
}

QVNetworkRequestPtr QVNetworkRequestManager::networkRequestWithCurrentSettings(const QString& path,
                                                                               const QString& method) const
{
    // One lock over the whole build gives the request a consistent set of settings, and a setter
    // called later does not change it.
    std::lock_guard lock(m_mutex);
    QString text = QStringLiteral("%1://%2").arg(m_useSSL ? QStringLiteral("https") : QStringLiteral("http"), m_host);
    if (m_port)
        text += QStringLiteral(":%1").arg(*m_port);
    // The slash is added here, so a path that brings its own ends up with two. Port 8080 and path
    // a/b give :8080/a/b after the host.
    text += QStringLiteral("/%1").arg(path);
    auto request = std::make_shared<QVNetworkRequest>();
    // Callers escape the path; text that is no URL leaves the request without one.
    const QUrl url(text);
    if (url.isValid())
        request->setUrl(url);
    request->setUserAgent(m_userAgent);
    request->setMethod(method);
    request->setTimeout(m_requestTimeout);
    request->setAcceptGzipEncoding(m_acceptGzipEncoding);
    request->setContentType(m_contentType);
    request->setRetryNum(0);
    return request;
}

void QVNetworkRequestManager::scheduleRequest(const QVNetworkRequestPtr& request, const QVariant& userInfo)
{
    performRequest(request, true, userInfo);
}

QVNetworkResponsePtr QVNetworkRequestManager::performRequest(const QVNetworkRequestPtr& request,
                                                             bool asynchronously, const QVariant& userInfo)
{
    request->setSynchronous(!asynchronously);
    if (request->userAgent().isEmpty())
        request->setUserAgent(userAgent());
    auto operation = QVURLConnectionOperation::create(request, delegate(), transport(), clock());
    operation->setConnectionInfo(userInfo);
    if (asynchronously) {
        m_connectionsQueue.addOperation(operation);
        return nullptr;
    }
    // The caller waits for the reply anyway: the request runs on its thread
    // when the queue has room.
    if (!m_connectionsQueue.addOperationAndWait(operation) || operation->isCancelled())
        return nullptr;
    // A cancelled request has already returned, so the status and body recorded earlier survive
    // it. An operation that ended without a response records 0 and an empty body.
    QVNetworkResponsePtr response = operation->response();
    // Taken only after the wait: the mutex is not recursive, and the getters must stay usable
    // while the request runs.
    std::lock_guard lock(m_mutex);
    m_statusCode = response ? qint64(response->statusCode()) : 0;
    m_responseData = response ? response->responseData() : QByteArray();
    return response;
}

QVNetworkResponsePtr QVNetworkRequestManager::synchronousRequest(const QVNetworkRequestPtr& request)
{
    return performRequest(request, false, QVariant());
}

QVNetworkRequestPtr QVNetworkRequestManager::requestWithBody(const QByteArray& body,
                                                             const QString& requestPath) const
{
    auto request = networkRequestWithCurrentSettings(requestPath, kPOST);
    request->setBody(body);
    return request;
}

QVNetworkRequestPtr QVNetworkRequestManager::getRequest(const std::optional<QVariantMap>& params,
                                                        const QString& requestPath) const
{
    return networkRequestWithCurrentSettings(this->requestPath(requestPath, params), kGET);
}

QByteArray QVNetworkRequestManager::synchronousPOSTWithBody(const QByteArray& body, const QString& requestPath)
{
    // Only a record for httpMethod(); the verb sent comes from requestWithBody.
    setHttpMethod(kPOST);
    const QVNetworkResponsePtr response = synchronousRequest(requestWithBody(body, requestPath));
    return response ? response->responseData() : QByteArray();
}

void QVNetworkRequestManager::asynchronousPOSTWithBody(const QByteArray& body, const QString& requestPath,
                                                       const QVariant& userInfo)
{
    setHttpMethod(kPOST);
    scheduleRequest(requestWithBody(body, requestPath), userInfo);
}

QByteArray QVNetworkRequestManager::synchronousGETWithParams(const std::optional<QVariantMap>& params,
                                                             const QString& requestPath)
{
    setHttpMethod(kGET);
    const QVNetworkResponsePtr response = synchronousRequest(getRequest(params, requestPath));
    return response ? response->responseData() : QByteArray();
}

void QVNetworkRequestManager::synchronousGETWithParams(const std::optional<QVariantMap>& params,
                                                       const QString& requestPath,
                                                       DataHandlerBlock dataHandlerBlock)
{
    setHttpMethod(kGET);
    auto request = getRequest(params, requestPath);
    request->setDataHandlerBlock(std::move(dataHandlerBlock));
    synchronousRequest(request);
}

void QVNetworkRequestManager::asynchronousGETWithParams(const std::optional<QVariantMap>& params,
                                                        double timeout, const QString& requestPath,
                                                        const QVariant& userInfo)
{
    setHttpMethod(kGET);
    auto request = getRequest(params, requestPath);
    request->setTimeout(timeout);
    scheduleRequest(request, userInfo);
}

void QVNetworkRequestManager::asynchronousGETWithParams(const std::optional<QVariantMap>& params,
                                                        const QString& requestPath, const QVariant& userInfo)
{
    setHttpMethod(kGET);
    scheduleRequest(getRequest(params, requestPath), userInfo);
}

QString QVNetworkRequestManager::requestPath(const QString& path, const std::optional<QVariantMap>& params)
{
    if (!params)
        return path;
    QStringList pairs;
    // QVariantMap iterates in key order, so equal dictionaries give equal text: b=2 and a=1 on
    // path list become list?a=1&b=2.
    for (auto it = params->cbegin(); it != params->cend(); ++it)
        pairs.append(QStringLiteral("%1=%2").arg(it.key(), stringByUrlEncoding(formValueText(it.value()))));
    // Both texts go in with one arg call. Chained calls would search the inserted path again and
    // take the %2 of an escape such as %2F for the placeholder.
    return QStringLiteral("%1?%2").arg(path, pairs.join(QLatin1Char('&')));
}

void QVNetworkRequestManager::cancelActiveConnections()
{
    m_connectionsQueue.cancelAllOperations();
    // Has to come before the wait below: a delegate asked about a retry may be waiting for
    // reachability on an operation's thread, and that operation would keep the queue busy. A
    // waiter notices the new number after at most one slice, about 50 milliseconds.
    m_reachabilityWaitGeneration.fetch_add(1);
    m_connectionsQueue.waitUntilAllOperationsAreFinished();
}

void QVNetworkRequestManager::setIsReachable(bool isReachable)
{
    // A repeated report of the same state stops here. The exchange stores the new state before the
    // signal, so a woken waiter reads it.
    if (m_isReachable.exchange(isReachable) == isReachable)
        return;
    m_reachabilitySemaphore.signal();
    // Read once into a local, so a setDelegate on another thread cannot put null between the test
    // and the call.
    if (QVNetworkRequestManagerDelegate* current = delegate())
        current->networkReachabilityChanged(isReachable);
}

bool QVNetworkRequestManager::isReachable() const
{
    return m_isReachable.load();
}

bool QVNetworkRequestManager::waitForReachabilityUntilDate(const std::optional<QDateTime>& date)
{
    if (isReachable())
        return true;
    const bool limited = date && date->isValid();
    const qint64 deadline = limited ? date->toMSecsSinceEpoch() : 0;
    // Read before the first slice, so a cancel from here on ends the wait, while an earlier one
    // does not.
    const quint64 generation = m_reachabilityWaitGeneration.load();
    // Waits in slices so that a cancel of the manager ends the wait too; a
    // change kept from before passes even a wait whose date is already over.
    for (;;) {
        auto slice = kReachabilityWaitSlice;
        if (limited) {
            // Clamped at 0 for a date already past, where the wait just tries for a kept signal. A
            // date 120 ms ahead gives slices of about 50, 50 and 20.
            const qint64 left = std::max<qint64>(0, deadline - QDateTime::currentMSecsSinceEpoch());
            slice = std::min(slice, std::chrono::milliseconds(left));
        }
        // The signal may be old: a host that went down while nobody waited left one, so the next
        // wait takes it at once and returns false with the host still down. A caller that needs
        // the host must check the result.
        if (m_reachabilitySemaphore.wait(slice))
            break;
        if (m_reachabilityWaitGeneration.load() != generation)
            break;
        if (limited && QDateTime::currentMSecsSinceEpoch() >= deadline)
            break;
    }
    return isReachable();
}

void QVNetworkRequestManager::setDelegate(QVNetworkRequestManagerDelegate* delegate)
{
    _setDelegate(delegate);
}

void QVNetworkRequestManager::_setDelegate(QVNetworkRequestManagerDelegate* delegate)
{
    // This reaches later requests and reachability changes; operations made earlier were handed
    // the previous pointer.
    m_delegate.store(delegate);
}

QVNetworkRequestManagerDelegate* QVNetworkRequestManager::delegate() const
{
    return m_delegate.load();
}

void QVNetworkRequestManager::setHost(const QString& host)
{
    QString previous;
    {
        std::lock_guard lock(m_mutex);
        // An empty host is ignored, so a host once set cannot be cleared.
        if (host.isEmpty() || host == m_host)
            return;
        previous = m_host;
        m_host = host;
    }
    // Done outside the lock, as a reachability callback reaches the delegate, which may call
    // getters that take the same mutex. The reachable flag is not reset, so the old host's state
    // holds until a report on the new one changes it.
    unregisterFromReachability(previous);
    registerForReachability(host);
}

void QVNetworkRequestManager::registerForReachability(const QString& host)
{
    QVReachabilityManager::sharedInstance().addObserver(
        this, [this](bool isReachable) { setIsReachable(isReachable); }, host);
}

void QVNetworkRequestManager::unregisterFromReachability(const QString& host)
{
    if (!host.isEmpty())
        QVReachabilityManager::sharedInstance().removeObserver(this, host);
}

QString QVNetworkRequestManager::contentType() const
{
    // The getters return copies made under the lock, since another thread may replace the value as
    // soon as it is released.
    std::lock_guard lock(m_mutex);
    return m_contentType;
}

void QVNetworkRequestManager::setContentType(const QString& contentType)
{
    std::lock_guard lock(m_mutex);
    m_contentType = contentType;
}

QString QVNetworkRequestManager::host() const
{
    std::lock_guard lock(m_mutex);
    return m_host;
}

std::optional<int> QVNetworkRequestManager::port() const
{
    std::lock_guard lock(m_mutex);
    return m_port;
}

void QVNetworkRequestManager::setPort(std::optional<int> port)
{
    std::lock_guard lock(m_mutex);
    m_port = port;
}

QString QVNetworkRequestManager::httpMethod() const
{
    std::lock_guard lock(m_mutex);
    return m_httpMethod;
}

void QVNetworkRequestManager::setHttpMethod(const QString& method)
{
    std::lock_guard lock(m_mutex);
    m_httpMethod = method;
}

QByteArray QVNetworkRequestManager::responseData() const
{
    std::lock_guard lock(m_mutex);
    return m_responseData;
}

void QVNetworkRequestManager::setResponseData(const QByteArray& data)
{
    std::lock_guard lock(m_mutex);
    m_responseData = data;
}

qint64 QVNetworkRequestManager::statusCode() const
{
    // 0 before the first answer and after a request that ended without a response.
    std::lock_guard lock(m_mutex);
    return m_statusCode;
}

QString QVNetworkRequestManager::userAgent() const
{
    std::lock_guard lock(m_mutex);
    return m_userAgent;
}

void QVNetworkRequestManager::setUserAgent(const QString& userAgent)
{
    std::lock_guard lock(m_mutex);
    m_userAgent = userAgent;
}

bool QVNetworkRequestManager::useSSL() const
{
    std::lock_guard lock(m_mutex);
    return m_useSSL;
}

void QVNetworkRequestManager::setUseSSL(bool useSSL)
{
    std::lock_guard lock(m_mutex);
    m_useSSL = useSSL;
}

double QVNetworkRequestManager::requestTimeout() const
{
    std::lock_guard lock(m_mutex);
    return m_requestTimeout;
}

void QVNetworkRequestManager::setRequestTimeout(double seconds)
{
    std::lock_guard lock(m_mutex);
    m_requestTimeout = seconds;
}

bool QVNetworkRequestManager::acceptGzipEncoding() const
{
    std::lock_guard lock(m_mutex);
    return m_acceptGzipEncoding;
}

void QVNetworkRequestManager::setAcceptGzipEncoding(bool accept)
{
    std::lock_guard lock(m_mutex);
    m_acceptGzipEncoding = accept;
}

std::shared_ptr<QVNetworkTransport> QVNetworkRequestManager::transport() const
{
    std::lock_guard lock(m_mutex);
    return m_transport;
}

void QVNetworkRequestManager::setTransport(std::shared_ptr<QVNetworkTransport> transport)
{
    // The replaced transport may be destroyed while the lock is held, so its destructor must not
    // call back into this manager.
    std::lock_guard lock(m_mutex);
    m_transport = std::move(transport);
}

std::shared_ptr<QVClock> QVNetworkRequestManager::clock() const
{
    std::lock_guard lock(m_mutex);
    return m_clock;
}

void QVNetworkRequestManager::setClock(std::shared_ptr<QVClock> clock)
{
    // Operations created earlier were handed the previous clock, so a test sets its own before the
    // first request.
    std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}
