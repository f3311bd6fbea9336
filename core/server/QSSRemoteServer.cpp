/*
 * Sets up a remote file server object, keeps its settings, builds its HTTP requests and turns each
 * reply into a checked body map or nothing. A call's pairs go through the parameters delegate, or
 * through the server itself when none is set, and gain the credentials there. postForm and
 * postJSON then build a request, send() blocks for the response, and checkedBody accepts it or
 * logs why not. Settings, delegates and the job token share m_mutex, which is released before the
 * request manager, a delegate or a token is called. The request manager takes its host, port and
 * SSL mode from setAPIURL, so a URL must be set before requests are sent.
 */
#include "core/server/QSSRemoteServer.h"

#include "core/api/QSAPIManager.h"
#include "core/net/QVCancellation.h"
#include "core/net/QVQuarnAPIRequestManager.h"
#include "core/util/DictionaryAdditions.h"
#include "platform/log/Log.h"

#include <QJsonDocument>

namespace {

const QString kGET = QStringLiteral("GET");
const QString kPOST = QStringLiteral("POST");
const QString kHTTPS = QStringLiteral("https");
const QString kSuccessKey = QStringLiteral("success");
const QString kBodyKey = QStringLiteral("body");
const QString kStatusKey = QStringLiteral("status");
// The same word as kSuccessKey in another role: that one is a key of the outer object holding a
// boolean, this one is the text expected under "status" inside the body.
const QString kSuccessStatus = QStringLiteral("success");

const QString kAuthTokenKey = QStringLiteral("auth_token");
const QString kUsernameKey = QStringLiteral("username");
const QString kPasswordKey = QStringLiteral("password");
const QString kSecretKey = QStringLiteral("secret");
const QString kUuidKey = QStringLiteral("uuid");
const QString kServiceKey = QStringLiteral("service");

} // namespace

// ---- Set-up ------------------------------------------------------------------------------------

QSSRemoteServer::QSSRemoteServer()
    : m_jobCancellation(std::make_shared<QVCancellation>()),
      m_networkRequestManager(std::make_unique<QVQuarnAPIRequestManager>())
{
    // These values hold until setAPIURL receives a URL that differs from the stored one. An empty
    // URL equals the initial m_APIURL, so passing one leaves them as they are.
    m_networkRequestManager->setUseSSL(false);
    m_networkRequestManager->setRequestTimeout(kRequestTimeout);
    m_networkRequestManager->setDelegate(this);
}

QSSRemoteServer::~QSSRemoteServer()
{
    // Uses m_mutex and m_jobCancellation, so it has to run here, while the members still exist.
    cancelJobPolling();
    // The manager's connections report to this object: end them while it is whole.
    m_networkRequestManager.reset();
}

std::shared_ptr<QSSRemoteServer> QSSRemoteServer::initWithAPIManager(const QSAPIManager& apiManager,
                                                                     const QString& sourcePath,
                                                                     const QString& username,
                                                                     const QString& password,
                                                                     const QString& secret, const QString& uuid)
{
    auto server = std::make_shared<QSSRemoteServer>();
    server->setSecret(secret);
    server->setUuid(uuid);
    server->setUsername(username);
    server->setPassword(password);
    server->setSourcePath(sourcePath);
    // Only the base URL is taken from the API manager; the server keeps no reference to it, so the
    // caller's object may end right after this call.
    server->setAPIURL(apiManager.baseAPIURL());
    return server;
}

std::shared_ptr<QSSRemoteServer> QSSRemoteServer::initWithAPIURL(const QUrl& url, const QString& sourcePath,
                                                                 const QString& username,
                                                                 const QString& password,
                                                                 const QString& secret, const QString& uuid)
{
    // A local manager is enough, because initWithAPIManager reads nothing but its base URL. The
    // setAPIURL call below then puts the caller's own URL in place; if both are equal, it returns
    // early.
    const QSAPIManager apiManager(url);
    auto server = initWithAPIManager(apiManager, sourcePath, username, password, secret, uuid);
    server->setAPIURL(url);
    return server;
}

std::shared_ptr<QSSRemoteServer> QSSRemoteServer::initWithAPIManagerAndDelegate(
    const QSAPIManager& apiManager, const std::shared_ptr<QSSRemoteServerParametersDelegate>& delegate)
{
    // No credentials are stored on this server, since the delegate is expected to supply them.
    // With a null delegate the server would complete requests from its own empty fields.
    auto server = std::make_shared<QSSRemoteServer>();
    server->setDelegate(delegate);
    server->setAPIURL(apiManager.baseAPIURL());
    return server;
}

std::shared_ptr<QSSServer> QSSRemoteServer::clone() const
{
    // Each getter takes the lock separately, so a property changed by another thread during the
    // copy may arrive in its old or its new state. A null delegate is copied as null, which makes
    // the copy its own parameters delegate rather than tying it to this server.
    auto copy = std::make_shared<QSSRemoteServer>();
    copy->setAPIURL(APIURL());
    copy->setAuthToken(authToken());
    copy->setUsername(username());
    copy->setPassword(password());
    copy->setSecret(secret());
    copy->setSourcePath(sourcePath());
    copy->setUuid(uuid());
    copy->setService(service());
    copy->setMainAPIHost(mainAPIHost());
    copy->setAsynchronousOperationDelegate(asynchronousOperationDelegate());
    copy->setDelegate(delegate());

    // copy() returns the base type, so the cast decides whether the result can be used. Ownership
    // is released only after the cast succeeds; otherwise the unique_ptr deletes the object and
    // the clone keeps the manager from its constructor, already pointed at the URL by setAPIURL
    // above.
    std::unique_ptr<QVNetworkRequestManager> manager = m_networkRequestManager->copy();
    auto* apiManager = dynamic_cast<QVQuarnAPIRequestManager*>(manager.get());
    if (apiManager) {
        manager.release();
        // A manager copy starts with the layer's default time-out; this server's requests use its own.
        apiManager->setRequestTimeout(kRequestTimeout);
        // Connection callbacks of the new manager must reach the clone, not this server, so the
        // delegate is set before the manager is installed.
        apiManager->setDelegate(copy.get());
        copy->m_networkRequestManager.reset(apiManager);
    }
    return copy;
}

// ---- Properties --------------------------------------------------------------------------------

QUrl QSSRemoteServer::APIURL() const
{
    std::lock_guard lock(m_mutex);
    return m_APIURL;
}

void QSSRemoteServer::setAPIURL(const QUrl& url)
{
    // The retry interval is read under the same lock that stores the URL, and the manager is
    // configured after the lock is released. setMaintenanceRetryInterval itself only stores its
    // number; this is where the value is handed to the manager.
    double retryInterval = 0;
    {
        std::lock_guard lock(m_mutex);
        if (url == m_APIURL)
            return;
        m_APIURL = url;
        retryInterval = m_maintenanceRetryInterval;
    }
    QVQuarnAPIRequestManager& manager = networkRequestManager();
    // QUrl::port() gives -1 when the URL names no port, and that becomes nullopt. A URL with port
    // 8443 passes 8443, one without a port passes no value.
    manager.setPort(url.port() >= 0 ? std::optional<int>(url.port()) : std::nullopt);
    manager.setHost(url.host());
    // SSL follows the URL's scheme alone; the useSSL property is not consulted here.
    manager.setUseSSL(url.scheme() == kHTTPS);
    manager.setRequestTimeout(kRequestTimeout);
    manager.setMaintenanceRetryInterval(retryInterval);
}

// Defines a getter that returns a copy made under the lock, so the caller can use it after the
// lock is gone, and a setter that only stores the value. The lock covers one property at a time:
// two getters in a row may see a change made in between. Type must not contain a comma outside
// parentheses, or the preprocessor would split it into two arguments.
#define QSS_GUARDED_PROPERTY(Type, getter, setter, member) \
    Type QSSRemoteServer::getter() const                   \
    {                                                      \
        std::lock_guard lock(m_mutex);                     \
        return member;                                     \
    }                                                      \
    void QSSRemoteServer::setter(const Type& value)       \
    {                                                      \
        std::lock_guard lock(m_mutex);                     \
        member = value;                                    \
    }

QSS_GUARDED_PROPERTY(QString, username, setUsername, m_username)
QSS_GUARDED_PROPERTY(QString, password, setPassword, m_password)
QSS_GUARDED_PROPERTY(QString, secret, setSecret, m_secret)
QSS_GUARDED_PROPERTY(QString, uuid, setUuid, m_uuid)
QSS_GUARDED_PROPERTY(QString, sourcePath, setSourcePath, m_sourcePath)
QSS_GUARDED_PROPERTY(QString, authToken, setAuthToken, m_authToken)
QSS_GUARDED_PROPERTY(QString, service, setService, m_service)
QSS_GUARDED_PROPERTY(std::optional<bool>, useSSL, setUseSSL, m_useSSL)
QSS_GUARDED_PROPERTY(std::optional<bool>, resumable, setResumable, m_resumable)
QSS_GUARDED_PROPERTY(std::optional<bool>, gzip, setGzip, m_gzip)
QSS_GUARDED_PROPERTY(std::optional<double>, uploadTimeout, setUploadTimeout, m_uploadTimeout)
QSS_GUARDED_PROPERTY(bool, debugLog, setDebugLog, m_debugLog)
QSS_GUARDED_PROPERTY(double, maintenanceRetryInterval, setMaintenanceRetryInterval, m_maintenanceRetryInterval)
QSS_GUARDED_PROPERTY(double, reachabilityWaitMaxTime, setReachabilityWaitMaxTime, m_reachabilityWaitMaxTime)
QSS_GUARDED_PROPERTY(quint64, maintenanceRetryMaxAttempts, setMaintenanceRetryMaxAttempts,
                     m_maintenanceRetryMaxAttempts)
QSS_GUARDED_PROPERTY(QString, mainAPIHost, setMainAPIHost, m_mainAPIHost)
QSS_GUARDED_PROPERTY(std::shared_ptr<QSAPIManager>, APIManager, setAPIManager, m_APIManager)

#undef QSS_GUARDED_PROPERTY

int QSSRemoteServer::jobPollLimit() const
{
    std::lock_guard lock(m_mutex);
    return m_jobPollLimit;
}

void QSSRemoteServer::setJobPollLimit(int rounds)
{
    std::lock_guard lock(m_mutex);
    // Zero and negative values become 1, so a limit of 0 or -5 still allows one state request.
    m_jobPollLimit = std::max(1, rounds);
}

std::shared_ptr<QSSRemoteServerParametersDelegate> QSSRemoteServer::delegate() const
{
    std::lock_guard lock(m_mutex);
    return m_delegate;
}

void QSSRemoteServer::setDelegate(const std::shared_ptr<QSSRemoteServerParametersDelegate>& delegate)
{
    std::lock_guard lock(m_mutex);
    // This delegate is held strongly. Passing the server's own shared_ptr would make it keep
    // itself alive, so null is the way to say "the server itself".
    m_delegate = delegate;
}

std::shared_ptr<QSServerAsynchronousOperationDelegate> QSSRemoteServer::asynchronousOperationDelegate() const
{
    std::lock_guard lock(m_mutex);
    // Held weakly: the result is null once the delegate has ended, so callers must check it. The
    // returned shared_ptr keeps a live one alive while it is used.
    return m_asynchronousOperationDelegate.lock();
}

void QSSRemoteServer::setAsynchronousOperationDelegate(
    const std::shared_ptr<QSServerAsynchronousOperationDelegate>& delegate)
{
    std::lock_guard lock(m_mutex);
    m_asynchronousOperationDelegate = delegate;
}

QVQuarnAPIRequestManager& QSSRemoteServer::networkRequestManager() const
{
    // Read without the lock: the pointer is set in the constructor, and clone() replaces it only
    // before the copy is handed out. The reference is valid only as long as the server lives.
    return *m_networkRequestManager;
}

// ---- Parameters --------------------------------------------------------------------------------

namespace {

// Stops at the first invalid value instead of skipping it, so a missing optional argument also
// drops the pairs behind it: a valid "path", an invalid "mode" and a valid "size" give a map with
// "path" alone. An empty string is still a valid QVariant and stays. When a key occurs twice, the
// later pair wins.
QVariantMap mapOfPairs(const QSSParameterList& pairs)
{
    QVariantMap map;
    for (const auto& [value, key] : pairs) {
        if (!value.isValid())
            break;
        map.insert(key, value);
    }
    return map;
}

} // namespace

QVariantMap QSSRemoteServer::parametersWithObjectsAndKeys(const QSSParameterList& pairs)
{
    // The delegate is fetched first and called without m_mutex held. The mutex is not recursive,
    // and the server's own completion locks it again, so calling under the lock would deadlock.
    const std::shared_ptr<QSSRemoteServerParametersDelegate> current = delegate();
    const QVariantMap own = mapOfPairs(pairs);
    // Passing a QVariantMap selects the virtual map overload, so this is not a recursion into the
    // pair overload.
    return current ? current->parametersWithObjectsAndKeys(own) : parametersWithObjectsAndKeys(own);
}

QVariantMap QSSRemoteServer::parametersWithObjectsAndKeys1(const QSSParameterList& pairs) const
{
    QVariantMap parameters;
    {
        // One lock for the whole block, so that token, name, password, secret and uuid come from
        // the same moment even if another thread is changing them.
        std::lock_guard lock(m_mutex);
        if (!m_authToken.isEmpty()) {
            parameters.insert(kAuthTokenKey, m_authToken);
        } else {
            parameters.insert(kUsernameKey, m_username);
            parameters.insert(kPasswordKey, m_password);
        }
        parameters.insert(kSecretKey, m_secret);
        parameters.insert(kUuidKey, m_uuid);
        if (!m_service.isEmpty())
            parameters.insert(kServiceKey, m_service);
    }
    // Inserted last so that the caller's pairs win: a pair with the key "uuid" replaces the
    // server's own uuid.
    parameters.insert(mapOfPairs(pairs));
    return parameters;
}

QString QSSRemoteServer::serviceType()
{
    return service();
}

QVariantMap QSSRemoteServer::parametersWithObjectsAndKeys(const QVariantMap& parameters)
{
    // Turns the map back into value-first pairs, in ascending key order. A map built by the pair
    // overload holds no invalid value, so all its entries get through; an invalid value in a map
    // from elsewhere would end the list at its key.
    QSSParameterList pairs;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        pairs.emplace_back(it.value(), it.key());
    return parametersWithObjectsAndKeys1(pairs);
}

QString QSSRemoteServer::ownerServiceType()
{
    const std::shared_ptr<QSSRemoteServerParametersDelegate> current = delegate();
    // Asks whichever object completes the parameters, so the service type and the credentials come
    // from the same source.
    return current ? current->serviceType() : serviceType();
}

// ---- Requests ----------------------------------------------------------------------------------

QVNetworkRequestPtr QSSRemoteServer::networkGETRequestWithPath(const QString& path, const QString& contentType,
                                                               const std::optional<QVariantMap>& params) const
{
    const QVQuarnAPIRequestManager& manager = networkRequestManager();
    QVNetworkRequestPtr request =
        manager.networkRequestWithCurrentSettings(QVNetworkRequestManager::requestPath(path, params), kGET);
    request->setContentType(contentType);
    return request;
}

QVNetworkRequestPtr QSSRemoteServer::networkPOSTRequestWithPath(const QString& path, const QString& contentType,
                                                                const std::optional<QVariantMap>& params,
                                                                const QVariant& requestObject) const
{
    // Two separate inputs: params goes into the request path, while requestObject becomes the
    // body.
    const QVQuarnAPIRequestManager& manager = networkRequestManager();
    QVNetworkRequestPtr request =
        manager.networkRequestWithCurrentSettings(QVNetworkRequestManager::requestPath(path, params), kPOST);
    request->setContentType(contentType);
    // The content type decides how requestObject is read: JSON needs a map or a list, form
    // encoding a map, octet-stream the raw bytes. With another content type no body is set here.
    if (contentType == QVNetworkRequestManager::kJSONContentType)
        request->setBody(QJsonDocument::fromVariant(requestObject).toJson(QJsonDocument::Compact));
    else if (contentType == QVNetworkRequestManager::kFormContentType)
        request->setBody(POSTData(requestObject.toMap()));
    else if (contentType == QVNetworkRequestManager::kOctetStreamContentType)
        request->setBody(requestObject.toByteArray());
    return request;
}

void QSSRemoteServer::cancelActiveOperations()
{
    // The polling token goes first, so that it is already cancelled when the connections carrying
    // state requests are cut off.
    cancelJobPolling();
    networkRequestManager().cancelActiveConnections();
}

void QSSRemoteServer::cancelJobPolling()
{
    std::shared_ptr<QVCancellation> running;
    {
        // The lock covers only the choice of token. In the normal case the exchange leaves a fresh
        // token for later waits and yields the old one; cancel() runs after the lock is released,
        // so a thread it wakes can take m_mutex.
        std::lock_guard lock(m_mutex);
        // Once stopped, the cancelled token stays: a wait that begins later ends at once.
        running = m_jobPollingStopped ? m_jobCancellation
                                      : std::exchange(m_jobCancellation, std::make_shared<QVCancellation>());
    }
    running->cancel();
}

void QSSRemoteServer::stopJobPolling()
{
    std::shared_ptr<QVCancellation> running;
    {
        std::lock_guard lock(m_mutex);
        // Once the flag is set, cancelJobPolling no longer swaps in a fresh token, so the one
        // cancelled below stays in m_jobCancellation and later waits find it cancelled.
        m_jobPollingStopped = true;
        running = m_jobCancellation;
    }
    running->cancel();
}

QVNetworkResponsePtr QSSRemoteServer::send(const QVNetworkRequestPtr& request)
{
    return networkRequestManager().synchronousRequest(request);
}

std::optional<QVariantMap> QSSRemoteServer::checkEnvelope(const QVariant& reply)
{
    // toMap() gives an empty map for a reply that is no object, so the lookups below need no extra
    // guard. "success" must be a real JSON boolean: the text "true" or the number 1 is refused.
    const QVariantMap object = reply.toMap();
    if (!reply.isValid() || object.value(kSuccessKey).typeId() != QMetaType::Bool
        || !object.value(kSuccessKey).toBool()) {
        QV_LOG("An error occurred while trying to get data from server.");
        return std::nullopt;
    }
    const QVariant body = object.value(kBodyKey);
    if (body.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    QVariantMap map = body.toMap();
    // The comparison is exact. {"success": true, "body": {"status": "busy"}} passes the checks
    // above and is refused here, without a log line of its own; checkedBody logs the reason. An
    // accepted map still contains its "status" entry.
    if (map.value(kStatusKey).toString() != kSuccessStatus)
        return std::nullopt;
    return map;
}

QString QSSRemoteServer::refusalReason(const QVNetworkResponsePtr& response)
{
    // Meant for replies that checkEnvelope has refused. The tests below follow its order, so the
    // text names the first check that failed; a change to one function has to be matched in the
    // other. For an accepted reply, the last line would wrongly read as a complaint about the
    // status "success".
    if (!response)
        return QStringLiteral("no reply (cancelled)");
    const QString status = QStringLiteral("status %1").arg(response->statusCode());
    if (response->error())
        return status + QStringLiteral(", ") + response->error().message;
    const QVariant reply = response->responseObject();
    // Gives only the type and the byte count, so the reply's content stays out of the log.
    if (reply.typeId() != QMetaType::QVariantMap)
        return status + QStringLiteral(", the reply is no JSON object (%1, %2 bytes)")
                            .arg(response->MIMEType().isEmpty() ? QStringLiteral("no type") : response->MIMEType())
                            .arg(response->responseData().size());
    const QVariantMap object = reply.toMap();
    const QVariant body = object.value(kBodyKey);
    // An "error" inside the body takes precedence over one beside it. If the body is no object,
    // its map is empty and the outer text is used: status 200 with {"success": false, "error":
    // "quota"} gives: status 200, "success" is false: quota.
    const QString serverError = body.toMap().value(QStringLiteral("error"), object.value(QStringLiteral("error"))).toString();
    const QString because = serverError.isEmpty() ? QString() : QStringLiteral(": ") + serverError;
    if (object.value(kSuccessKey).typeId() != QMetaType::Bool)
        return status + QStringLiteral(", \"success\" is missing") + because;
    if (!object.value(kSuccessKey).toBool())
        return status + QStringLiteral(", \"success\" is false") + because;
    // A body of another type, such as a string or a list, is reported as missing too.
    if (body.typeId() != QMetaType::QVariantMap)
        return status + QStringLiteral(", \"body\" is missing");
    const QVariant bodyStatus = body.toMap().value(kStatusKey);
    if (!bodyStatus.isValid())
        return status + QStringLiteral(", \"body\" has no \"status\"") + because;
    return status + QStringLiteral(", \"status\" is \"%1\"").arg(bodyStatus.toString()) + because;
}

std::optional<QVariantMap> QSSRemoteServer::checkedBody(const QVNetworkResponsePtr& response)
{
    // A null response becomes an invalid QVariant, which checkEnvelope refuses, so callers need
    // not test for null first.
    std::optional<QVariantMap> body = checkEnvelope(response ? response->responseObject() : QVariant());
    if (!body)
        QV_LOG("Unexpected API response. Reply refused: %s", qUtf8Printable(refusalReason(response)));
    return body;
}

std::optional<QVariantMap> QSSRemoteServer::sendForBody(const QVNetworkRequestPtr& request)
{
    return checkedBody(send(request));
}

std::optional<QVariantMap> QSSRemoteServer::postForm(const QString& path, const QVariantMap& parameters)
{
    // nullopt keeps the parameters out of the request path; they travel in the body only.
    return sendForBody(
        networkPOSTRequestWithPath(path, QVNetworkRequestManager::kFormContentType, std::nullopt, parameters));
}

std::optional<QVariantMap> QSSRemoteServer::postForm(const QString& path, const QVariantMap& parameters,
                                                     platform::Error* refusal)
{
    // The response is kept here, unlike in the shorter overload, because its status code is needed
    // after the check.
    const QVNetworkResponsePtr response =
        send(networkPOSTRequestWithPath(path, QVNetworkRequestManager::kFormContentType, std::nullopt, parameters));
    std::optional<QVariantMap> body = checkedBody(response);
    // *refusal stays untouched on success and when there is no response at all, as after a
    // cancellation, so the caller should pass in a cleared error and check the returned body
    // first.
    if (!body && refusal && response) {
        // An exchange that failed tells its transport error: the work goes
        // again once the server answers, where a refusal would not.
        *refusal = response->statusCode() != 0
                       ? platform::Error(kQSSServerRefusalErrorDomain, int(response->statusCode()), refusalReason(response))
                       : response->error();
    }
    return body;
}

std::optional<QVariantMap> QSSRemoteServer::postJSON(const QString& path, const QVariantMap& parameters)
{
    return sendForBody(
        networkPOSTRequestWithPath(path, QVNetworkRequestManager::kJSONContentType, std::nullopt, parameters));
}

void QSSRemoteServer::copyVersionInfo(const QVariantMap& body, QVariantMap* info)
{
    // Timestamp and size are both required, while the path is optional. A body with a timestamp
    // and a path but no size copies nothing, so *info never receives half a version; its other
    // entries are kept.
    if (!info || !body.contains(kQSSVersionTimestampKey) || !body.contains(kQSSVersionSizeKey))
        return;
    for (const QString& key : {kQSSVersionTimestampKey, kQSSVersionPathKey, kQSSVersionSizeKey}) {
        if (body.contains(key))
            info->insert(key, body.value(key));
    }
}
