/*
 * Decides whether an operation repeats its exchange, and turns what the answers reveal into
 * notifications. The manager installs itself as the delegate of its own operations, passes their
 * loading callbacks on to the real delegate and answers the retry question itself, without asking
 * that delegate. An answer goes through the certificate check, then the steps for transport
 * failures, chunk uploads, status 200 and error statuses; a step either decides or leaves the
 * matter to the next. Pauses block the operation's thread. State shared between operations is
 * atomic, and exchanging old for new values lets one thread alone announce a change.
 */
#include "core/net/QVQuarnAPIRequestManager.h"

#include "core/net/QVClock.h"
#include "core/net/QVURLError.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/log/Log.h"
#include "platform/notify/NotificationCenter.h"

#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace {

const QString kUploadChunkPath = QStringLiteral("/api/2/qss/upload_chunk");
const QString kVersionChunkPath = QStringLiteral("/api/2/qss/version_chunk");
const QString kStatusKey = QStringLiteral("status");
const QString kErrorKey = QStringLiteral("error");
const QString kMaintenanceStatus = QStringLiteral("maintenance");
const QString kDisabledStatus = QStringLiteral("disabled");
const QString kNoAccessStatus = QStringLiteral("noaccess");
const QString kUnauthorizedError = QStringLiteral("Unauthorized");
const QString kEofParameter = QStringLiteral("eof");
const QString kTrue = QStringLiteral("true");
// Pauses before repeating a lost connection or a server fault: from a few
// seconds, doubling, never longer than the limit.
constexpr double kRetryBackoffInitial = 2;
constexpr double kRetryBackoffLimit = 60;

enum HTTPStatus : quint64 {
    kHTTPOK = 200,
    kHTTPForbidden = 403,
    kHTTPMethodNotAllowed = 405,
    kHTTPInternalServerError = 500,
    kHTTPServiceUnavailable = 503,
    kHTTPGatewayTimeout = 504,
    // The service's own answer for an account or service in maintenance.
    kHTTPAccountMaintenance = 490,
};

bool isChunkUpload(const QVNetworkRequest& request)
{
    // Compares the path alone, so host and query play no part, but it must match exactly: a
    // trailing slash would make it an ordinary request.
    const QString path = request.url().path();
    return path == kUploadChunkPath || path == kVersionChunkPath;
}

// The chunk that ends a file makes a version; repeating it after a lost reply
// could make a second one, so its uploader decides (it can ask the server
// what arrived).
bool isLastChunk(const QVNetworkRequest& request)
{
    // The match is literal and case-sensitive: eof=true marks the last chunk, eof=1 does not.
    return isChunkUpload(request) && QUrlQuery(request.url()).queryItemValue(kEofParameter) == kTrue;
}

double backoffFor(int attempt)
{
    // Attempt 1 gives 2 s, attempt 2 gives 4 s and attempt 5 gives 32 s; attempt 6 would give 64 s
    // and is cut to 60. The max keeps an attempt below 1 at the initial 2 s.
    return std::min(kRetryBackoffLimit, kRetryBackoffInitial * std::pow(2.0, std::max(0, attempt - 1)));
}

// Returns the bytes by value: constData() on the result is valid only within the log statement
// that calls this, so don't keep the pointer.
QByteArray safeUrlOf(const QVNetworkRequest& request)
{
    return platform::log::safeUrl(request.url()).toUtf8();
}

} // namespace

QVQuarnAPIRequestManager::QVQuarnAPIRequestManager()
{
    setContentType(kFormContentType);
    _setDelegate(this);
}

QVQuarnAPIRequestManager::QVQuarnAPIRequestManager(const QString& host, std::optional<int> port)
    : QVNetworkJSONRequestManager(host, port, kFormContentType)
{
    _setDelegate(this);
}

QVQuarnAPIRequestManager::~QVQuarnAPIRequestManager()
{
    // The operations report to this object: end them while it is whole.
    shutDown();
}

// The copy registers itself as delegate of its own operations in its constructor, so only the real
// delegate has to be handed over here. Its notifications carry the copy, not this manager, as
// object.
std::unique_ptr<QVNetworkRequestManager> QVQuarnAPIRequestManager::copy() const
{
    auto other = std::make_unique<QVQuarnAPIRequestManager>();
    copySettingsTo(*other);
    other->setDelegate(m_realDelegate.load());
    return other;
}

// The pointer is atomic because callbacks read it on operation threads; a running operation sees
// the new delegate at its next callback. Null stops the forwarding, while the retry policy goes on
// working.
void QVQuarnAPIRequestManager::setDelegate(QVNetworkRequestManagerDelegate* delegate)
{
    _setDelegate(this);
    m_realDelegate.store(delegate);
}

QVariant QVQuarnAPIRequestManager::notificationObject() const
{
    // The address is taken from the full manager type. With two base classes, a pointer to the
    // delegate base can have another value, so an observer must compare with, or cast back to,
    // QVQuarnAPIRequestManager*.
    return QVariant::fromValue(static_cast<void*>(const_cast<QVQuarnAPIRequestManager*>(this)));
}

void QVQuarnAPIRequestManager::requestDidFailWithResponse(const QVNetworkRequestPtr& request,
                                                          const QVNetworkResponsePtr& response)
{
    // Loads the pointer once, so the null test and the call use the same delegate even if
    // setDelegate() runs in between. As it is not owned, the delegate must outlive the callbacks;
    // the other forwarders work alike.
    if (auto* delegate = m_realDelegate.load())
        delegate->requestDidFailWithResponse(request, response);
}

void QVQuarnAPIRequestManager::requestDidFinishLoadingResponse(const QVNetworkRequestPtr& request,
                                                               const QVNetworkResponsePtr& response)
{
    if (auto* delegate = m_realDelegate.load())
        delegate->requestDidFinishLoadingResponse(request, response);
}

void QVQuarnAPIRequestManager::requestDidReceiveData(const QVNetworkRequestPtr& request,
                                                     const QByteArray& data,
                                                     const QVNetworkResponsePtr& response,
                                                     bool& shouldStore, bool& shouldCancel)
{
    // Both flags go on by reference, so the real delegate's choice reaches the operation; without
    // a delegate they keep their entry values.
    if (auto* delegate = m_realDelegate.load())
        delegate->requestDidReceiveData(request, data, response, shouldStore, shouldCancel);
}

void QVQuarnAPIRequestManager::requestDidReceiveResponse(const QVNetworkRequestPtr& request,
                                                         const QVNetworkResponsePtr& response)
{
    if (auto* delegate = m_realDelegate.load())
        delegate->requestDidReceiveResponse(request, response);
}

void QVQuarnAPIRequestManager::requestDidSendBodyData(const QVNetworkRequestPtr& request,
                                                      qint64 bytesWritten, qint64 totalBytesWritten,
                                                      qint64 totalBytesExpectedToWrite, float ratio)
{
    if (auto* delegate = m_realDelegate.load())
        delegate->requestDidSendBodyData(request, bytesWritten, totalBytesWritten,
                                         totalBytesExpectedToWrite, ratio);
}

bool QVQuarnAPIRequestManager::wait(double seconds, const QVCancellation& cancellation)
{
    return clock()->sleep(seconds, cancellation);
}

// The steps run in order; the first that decides ends the procedure. The
// request's retry count counts every question, so a request repeated for
// maintenance has used up its single transport retry.
bool QVQuarnAPIRequestManager::requestShouldRescheduleForResponse(const QVNetworkRequestPtr& request,
                                                                  const QVNetworkResponsePtr& response)
{
    // The count is kept in the request so that it survives the repeats. Starting from 0, the first
    // question is attempt 1.
    request->setRetryNum(request->retryNum() + 1);
    const int attempt = request->retryNum();
    // Must come before the steps below, because they can return early and a certificate change
    // would then go unannounced.
    noteServerTrust(*response);
    if (response->error()) {
        if (const std::optional<bool> answer = answerTransportFailure(*request, *response, attempt))
            return *answer;
    }
    // Comes before the test for 200 so that an accepted chunk can first clear the space limit and
    // then still end maintenance below.
    if (isChunkUpload(*request)) {
        if (const std::optional<bool> answer = answerChunkUpload(*request, *response, attempt))
            return *answer;
    }
    if (response->statusCode() == kHTTPOK) {
        recoverFromMaintenance();
        return false;
    }
    return answerErrorStatus(*request, *response, attempt);
}

std::optional<bool> QVQuarnAPIRequestManager::answerTransportFailure(QVNetworkRequest& request,
                                                                     const QVNetworkResponse& response,
                                                                     int attempt)
{
    const platform::Error& error = response.error();
    if (error.code != kQVURLErrorCancelled)
        QV_LOG("Connection to %s failed: %s", safeUrlOf(request).constData(), qUtf8Printable(error.message));
    // Covers all transport errors: a second failure is reported, and so is the first one of a last
    // chunk.
    if (attempt > 1 || isLastChunk(request))
        return false;
    switch (error.code) {
    case kQVURLErrorNotConnectedToInternet:
    case kQVURLErrorNetworkConnectionLost:
    case kQVURLErrorCannotConnectToHost:
        // Reached on attempt 1 alone, so this pause lasts 2 s. A cancellation during it makes the
        // answer false.
        return backOffBeforeRetry(request, attempt);
    case kQVURLErrorTimedOut:
        QV_LOG("A timeout occurred. Retrying. for request %s", safeUrlOf(request).constData());
        // A time-out is repeated at once, without a pause.
        return true;
    case kQVURLErrorBadURL:
        QV_LOG("Bad URL: %s", safeUrlOf(request).constData());
        return std::nullopt;
    default:
        // Undecided, as for a bad URL: with status 0 no later step matches and the failure is
        // reported without a repeat. A refused certificate ends this way too.
        return std::nullopt;
    }
}

std::optional<bool> QVQuarnAPIRequestManager::answerChunkUpload(QVNetworkRequest& request,
                                                                const QVNetworkResponse& response,
                                                                int attempt)
{
    switch (response.statusCode()) {
    case kHTTPOK:
        changeSpaceLimit(false);
        return std::nullopt;
    case kHTTPForbidden:
        // Leaves the retry to answerErrorStatus(). A first 403 without the "Unauthorized" error
        // thus sets the limit, waits the maintenance interval and is repeated; a second one is
        // reported, with no new announcement.
        changeSpaceLimit(true);
        return std::nullopt;
    case kHTTPInternalServerError:
        QV_LOG("Internal Server Error for %s (attempt %d)", safeUrlOf(request).constData(), attempt);
        // With 500 each time, attempts 1 to 5 pause 2, 4, 8, 16 and 32 s and the sixth is
        // reported. The count covers other repeats too: after a time-out on attempt 1, the first
        // 500 is attempt 2 and waits 4 s.
        if (attempt > kChunkServerErrorRetryLimit) {
            QV_LOG("Internal Server Error for %s after %d attempts; giving up.",
                   safeUrlOf(request).constData(), attempt);
            return false;
        }
        return backOffBeforeRetry(request, attempt);
    case kHTTPGatewayTimeout:
        QV_LOG("/api/2/qss/upload_chunk gateway has timed out.");
        return false;
    default:
        return std::nullopt;
    }
}

bool QVQuarnAPIRequestManager::answerErrorStatus(QVNetworkRequest& request, const QVNetworkResponse& response,
                                                 int attempt)
{
    const quint64 status = response.statusCode();
    // Without a decoded JSON object the map is empty and both lookups give empty strings, so the
    // tests on the body below fail and the status alone decides.
    const QVariantMap json = response.responseObject().toMap();
    const QString jsonStatus = json.value(kStatusKey).toString();
    // A status the caller announced is a normal outcome for it. Testing this first keeps such an
    // answer from causing a log line, a notification or a pause.
    if (status == request.expectedErrorStatus())
        return false;
    QV_LOG("Request URL: %s, and StatusCode: %lu", safeUrlOf(request).constData(),
           static_cast<unsigned long>(status));

    const bool maintenanceAnswer = status == kHTTPServiceUnavailable || status == kHTTPAccountMaintenance;
    // No attempt limit applies, so the request repeats for as long as this answer comes, posting
    // the notification each time. A 503 without this body falls through to the final false.
    if (maintenanceAnswer && response.responseObject().isValid() && jsonStatus == kMaintenanceStatus) {
        post(QVAPIMaintenanceNotification);
        m_isMaintenance.store(true);
        QV_LOG("Services are in maintenance. Retrying in %f seconds.", maintenanceRetryInterval());
        return sleepBeforeRetry(request);
    }
    // Must precede the general 403 branch, which would pause and send the same credentials again.
    if (status == kHTTPForbidden && json.value(kErrorKey).toString() == kUnauthorizedError) {
        QV_LOG("Wrong credentials.");
        return false;
    }
    if (status == kHTTPForbidden || status == kHTTPMethodNotAllowed) {
        if (jsonStatus == kDisabledStatus)
            post(QVAPISingleAccountMaintenanceNotification);
        else if (jsonStatus == kNoAccessStatus)
            post(QVAPIDisabledNotification);
        if (status == kHTTPForbidden)
            QV_LOG("Error 403 for request %s", safeUrlOf(request).constData());
        else
            QV_LOG("Error 405: this user account is not allowed to access the service; please contact support.");
        // The attempt is tested first, so a second refusal is reported without another pause.
        return attempt <= 1 && sleepBeforeRetry(request);
    }
    if (status == kHTTPGatewayTimeout) {
        QV_LOG("The gateway has timed out.");
        return false;
    }
    // Only a 490 whose body does not say "maintenance" gets here; the branch above has taken the
    // rest. It too repeats without an attempt limit.
    if (status == kHTTPAccountMaintenance) {
        QV_LOG("Your user account has currently been put in maintenance mode.");
        post(QVAPISingleAccountMaintenanceNotification);
        m_isMaintenance.store(true);
        return sleepBeforeRetry(request);
    }
    return false;
}

// Called for a 200 to any request of this manager, not just the one that met the maintenance
// answer.
void QVQuarnAPIRequestManager::recoverFromMaintenance()
{
    // Only the answer that ends maintenance announces the recovery.
    if (!m_isMaintenance.exchange(false))
        return;
    QV_LOG("Services recovered from maintenance or time-out.");
    post(QVAPIRecoverNotification);
}

bool QVQuarnAPIRequestManager::sleepBeforeRetry(const QVNetworkRequest& request)
{
    // False from a cancelled pause serves directly as the "no repeat" answer, so callers return it
    // unchanged.
    return wait(maintenanceRetryInterval(), request.cancellation());
}

bool QVQuarnAPIRequestManager::backOffBeforeRetry(const QVNetworkRequest& request, int attempt)
{
    return wait(backoffFor(attempt), request.cancellation());
}

void QVQuarnAPIRequestManager::post(const QString& name) const
{
    platform::NotificationCenter::defaultCenter().post(name, notificationObject());
}

void QVQuarnAPIRequestManager::noteServerTrust(const QVNetworkResponse& response)
{
    const bool untrusted = response.error().code == kQVURLErrorServerCertificateUntrusted;
    // Another failure of the connection says nothing about the certificate.
    if (!untrusted && response.statusCode() == 0)
        return;
    // The flag starts false, so a first normal answer posts nothing. Two refusals followed by a
    // 500 post untrusted once and trusted once, since any HTTP status counts as an answer.
    if (m_serverUntrusted.exchange(untrusted) != untrusted)
        post(untrusted ? QVAPIServerUntrustedNotification : QVAPIServerTrustedNotification);
}

// The limit starts as false, so chunks accepted from the outset announce nothing; the first 403
// does, and then the next 200.
void QVQuarnAPIRequestManager::changeSpaceLimit(bool spaceLimit)
{
    // Each change, and only a change, is announced in all processes.
    if (m_spaceLimit.exchange(spaceLimit) == spaceLimit)
        return;
    const platform::Error error = platform::DistributedNotificationCenter::defaultCenter().postNotification(
        kQVSpaceLimitStatusChangedNotification, kQVSpaceLimitNotificationObject,
        {{kQVSpaceLimitKey, spaceLimit}});
    if (error)
        QV_LOG("Could not post %s: %s", qUtf8Printable(kQVSpaceLimitStatusChangedNotification),
               qUtf8Printable(error.description()));
}
