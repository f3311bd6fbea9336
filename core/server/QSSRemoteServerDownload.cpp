// Downloads: whole files and versions (asynchronous GET of "api/2/qss/download"), deltas
// (asynchronous POST of "api/2/qss/delta") and single chunks (synchronous GET of
// "api/2/qss/download_chunk"), and the routing of the request manager's callbacks to the
// asynchronous-operation delegates.
//
// Only a 2xx reply carries content. The body of any other reply (a 404's error text, say) is
// never handed to a delegate as data; the download ends with an error instead, once, when the
// request manager has finished with the request (its retry policy may repeat a maintenance
// answer first, and only the final answer counts).
#include "core/server/QSSRemoteServer.h"

#include "core/net/QVQuarnAPIRequestManager.h"
#include "core/util/StringAdditions.h"
#include "platform/log/Log.h"

#include <QDateTime>

namespace {

// Starts downloads, routes their callbacks and fetches single chunks for a waiting caller. Each
// asynchronous start attaches a path and a type, and for whole files a request identifier, as user
// info; the callbacks read them back from the response to tell which download they serve. A
// delegate given for one download waits in m_downloadDelegates under m_downloadsMutex; without
// one, the server's general delegate is used. Success, failure and abort all end in
// finishDownload, which picks the receiver, drops the entry and reports. Responses without either
// type reach no delegate.
const QString kDownloadPath = QStringLiteral("api/2/qss/download");
const QString kDeltaPath = QStringLiteral("api/2/qss/delta");
const QString kDownloadChunkPath = QStringLiteral("api/2/qss/download_chunk");
// These user info keys are the only link between a started download and its callbacks, so both
// sides must use the same ones.
const QString kPathInfoKey = QStringLiteral("_path");
const QString kTypeInfoKey = QStringLiteral("_type");
const QString kRequestIdInfoKey = QStringLiteral("requestId");
const QString kFileDownloadType = QStringLiteral("_download");
const QString kDeltaDownloadType = QStringLiteral("_download_delta");
const QString kFilePathParameter = QStringLiteral("filepath");
const QString kTrue = QStringLiteral("true");
const QString kJSONMarker = QStringLiteral("json");
const QString kDataKey = QStringLiteral("data");
const QString kEofKey = QStringLiteral("eof");
// Whole-file downloads may run long; the time-out slides while data flows.
constexpr double kDownloadTimeout = 1800;
constexpr quint64 kHTTPNotFound = 404;
constexpr quint64 kHTTPInternalServerError = 500;
constexpr double kMillisecondsPerSecond = 1000.0;

// A chunk comes back as Base64 inside a small JSON envelope: a reply longer
// than that is not the chunk that was asked for.
constexpr qint64 kChunkReplyEnvelopeAllowance = 64 * 1024;

// Base64 turns every started group of 3 bytes into 4 characters, hence the rounding up: a length
// of 10 gives 12 / 3 * 4 = 16 characters, and the limit becomes 16 + 65536 = 65552 bytes.
qint64 maximumChunkReplySize(quint64 length)
{
    const qint64 base64Length = qint64((length + 2) / 3 * 4);
    return base64Length + kChunkReplyEnvelopeAllowance;
}

// Takes 200 to 299, so a partial 206 counts as content while a redirect such as 302 does not.
bool isSuccessStatus(quint64 statusCode)
{
    return statusCode >= 200 && statusCode < 300;
}

// A null response gives an empty map, and with it DownloadKind::None. The callbacks test the kind
// first and may therefore use the response without a null check of their own.
QVariantMap userInfoOf(const QVNetworkResponsePtr& response)
{
    return response ? response->userInfo().toMap() : QVariantMap();
}

QString pathOf(const QVNetworkResponsePtr& response)
{
    return userInfoOf(response).value(kPathInfoKey).toString();
}

QString statusText(quint64 statusCode)
{
    return QStringLiteral("The server answered HTTP %1").arg(statusCode);
}

} // namespace

// ---- Starting ----------------------------------------------------------------------------------

void QSSRemoteServer::startDownloadingFileAtPath(const QString& path)
{
    startDownloadingFileAtPathWithAsynchronousOperationDelegate(path, nullptr);
}

void QSSRemoteServer::startDownloadingFileAtPathWithAsynchronousOperationDelegate(
    const QString& path, const std::shared_ptr<QSServerAsynchronousOperationDelegate>& delegate)
{
    startDownloadingFileAtPathWithAsynchronousOperationDelegateIsVersion(path, delegate, false);
}

// Joins the time in seconds with a running number: 1700000000123 ms and sequence 7 give
// "1700000000.123000-7". The atomic counter keeps two identifiers apart even when the clock reads
// the same for both.
QString QSSRemoteServer::nextDownloadRequestId()
{
    // The start time as the identifier, made unique for downloads started in the same microsecond.
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / kMillisecondsPerSecond;
    return QString::asprintf("%f-%llu", now, static_cast<unsigned long long>(m_downloadSequence.fetch_add(1)));
}

void QSSRemoteServer::startDownloadingFileAtPathWithAsynchronousOperationDelegateIsVersion(
    const QString& path, const std::shared_ptr<QSServerAsynchronousOperationDelegate>& delegate, bool isVersion)
{
    // Each entry names the value first and the key second. A plain file passes an invalid QVariant
    // for "isVersion", not the text "false".
    const QVariantMap parameters = parametersWithObjectsAndKeys(QSSParameterList {
        {path, kFilePathParameter},
        {isVersion ? QVariant(kTrue) : QVariant(), QStringLiteral("isVersion")},
    });
    const QString requestId = nextDownloadRequestId();
    // The delegate is registered before the request is handed over, so that even an immediate
    // callback finds it. A null delegate gets no entry, which makes receiverFor fall back to the
    // general one.
    if (delegate) {
        std::lock_guard lock(m_downloadsMutex);
        m_downloadDelegates[requestId] = delegate;
    }
    const QVariantMap userInfo {
        {kPathInfoKey, path},
        {kTypeInfoKey, kFileDownloadType},
        {kRequestIdInfoKey, requestId},
    };
    networkRequestManager().asynchronousGETWithParams(parameters, kDownloadTimeout, kDownloadPath, userInfo);
}

// The signature travels as the raw POST body, so the path has to go into the parameters. The user
// info holds no request identifier: delta callbacks go to the general delegate.
void QSSRemoteServer::startDownloadingDeltaForFileAtPath(const QString& path, const QByteArray& signatureData)
{
    const QVariantMap parameters = parametersWithObjectsAndKeys(QSSParameterList {{path, kFilePathParameter}});
    const QVNetworkRequestPtr request = networkPOSTRequestWithPath(
        kDeltaPath, QVNetworkRequestManager::kOctetStreamContentType, parameters, signatureData);
    const QVariantMap userInfo {{kPathInfoKey, path}, {kTypeInfoKey, kDeltaDownloadType}};
    networkRequestManager().scheduleRequest(request, userInfo);
}

// ---- Callback routing --------------------------------------------------------------------------

QSSRemoteServer::DownloadKind QSSRemoteServer::downloadKindOf(const QVNetworkResponsePtr& response)
{
    const QString type = userInfoOf(response).value(kTypeInfoKey).toString();
    if (type == kFileDownloadType)
        return DownloadKind::File;
    if (type == kDeltaDownloadType)
        return DownloadKind::Delta;
    return DownloadKind::None;
}

// Returns a shared pointer by value, so the delegate stays alive after the lock is released, even
// if forgetDownload erases its entry meanwhile. Callers then notify it without holding
// m_downloadsMutex.
std::shared_ptr<QSServerAsynchronousOperationDelegate>
QSSRemoteServer::receiverFor(const QVNetworkResponsePtr& response) const
{
    const QString requestId = userInfoOf(response).value(kRequestIdInfoKey).toString();
    if (!requestId.isEmpty()) {
        std::lock_guard lock(m_downloadsMutex);
        if (auto found = m_downloadDelegates.find(requestId); found != m_downloadDelegates.end())
            return found->second;
    }
    return asynchronousOperationDelegate();
}

void QSSRemoteServer::forgetDownload(const QVNetworkResponsePtr& response)
{
    const QString requestId = userInfoOf(response).value(kRequestIdInfoKey).toString();
    if (requestId.isEmpty())
        return;
    std::lock_guard lock(m_downloadsMutex);
    m_downloadDelegates.erase(requestId);
}

// Callers rule out DownloadKind::None beforehand, since anything but File is reported as a delta.
void QSSRemoteServer::finishDownload(const QVNetworkResponsePtr& response, const platform::Error& error)
{
    const DownloadKind kind = downloadKindOf(response);
    // The receiver must be looked up before the entry is erased; afterwards receiverFor would
    // answer with the general delegate. Erasing before notifying means the delegate is called with
    // the bookkeeping already done and no lock held.
    const std::shared_ptr<QSServerAsynchronousOperationDelegate> receiver = receiverFor(response);
    forgetDownload(response);
    if (!receiver)
        return;
    if (kind == DownloadKind::File)
        receiver->serverDidFinishDownloadingDataForFileAtPath(this, pathOf(response), error);
    else
        receiver->serverDidFinishDownloadingDeltaDataForFileAtPath(this, pathOf(response), error);
}

void QSSRemoteServer::requestDidReceiveResponse(const QVNetworkRequestPtr&, const QVNetworkResponsePtr& response)
{
    const DownloadKind kind = downloadKindOf(response);
    if (kind == DownloadKind::None)
        return;
    if (response->statusCode() == kHTTPNotFound)
        QV_LOG("Finished fail with file not found %s", qUtf8Printable(pathOf(response)));
    // Only whole files announce a beginning; a delta's receiver first hears of it with its data or
    // its end.
    if (kind != DownloadKind::File || !isSuccessStatus(response->statusCode()))
        return;
    if (const std::shared_ptr<QSServerAsynchronousOperationDelegate> receiver = receiverFor(response))
        receiver->serverDidBeginDownloadingDataForFileAtPath(this, pathOf(response));
}

void QSSRemoteServer::requestDidReceiveData(const QVNetworkRequestPtr&, const QByteArray& data,
                                            const QVNetworkResponsePtr& response, bool& shouldStore,
                                            bool& shouldCancel)
{
    // Data is passed on piece by piece as it arrives, so it is not kept in the response as well.
    shouldStore = false;
    const DownloadKind kind = downloadKindOf(response);
    // The bytes of an error reply are dropped here without cancelling, so that the request can
    // still reach its final status, which requestDidFinishLoadingResponse turns into an error.
    if (kind == DownloadKind::None || !isSuccessStatus(response->statusCode()))
        return;
    const std::shared_ptr<QSServerAsynchronousOperationDelegate> receiver = receiverFor(response);
    if (!receiver)
        return;
    bool abort = false;
    if (kind == DownloadKind::File)
        receiver->serverDidDownloadData(this, data, pathOf(response), &abort);
    else
        receiver->serverDidDownloadDeltaData(this, data, pathOf(response), &abort);
    if (!abort)
        return;
    // A cancelled connection reports nothing more: this is the download's end.
    shouldCancel = true;
    finishDownload(response, platform::Error(kQSSServerDownloadErrorDomain, kQSSServerDownloadErrorAborted,
                                             QStringLiteral("The download was aborted")));
}

void QSSRemoteServer::requestDidFinishLoadingResponse(const QVNetworkRequestPtr&,
                                                      const QVNetworkResponsePtr& response)
{
    const DownloadKind kind = downloadKindOf(response);
    if (kind == DownloadKind::None)
        return;
    const quint64 statusCode = response->statusCode();
    if (isSuccessStatus(statusCode)) {
        // An empty error tells the delegate that the download succeeded.
        finishDownload(response, {});
        return;
    }
    const QString domain =
        kind == DownloadKind::File ? kQSSServerDownloadErrorDomain : kQSSServerDeltaDownloadErrorDomain;
    // 500 and 404 have codes of their own; any other status outside 2xx, such as 403, keeps this
    // one, and the message carries the number.
    int code = kQSSServerDownloadErrorUnexpectedStatus;
    if (statusCode == kHTTPInternalServerError)
        code = kQSSServerDownloadErrorServerFailure;
    else if (statusCode == kHTTPNotFound)
        code = kQSSServerDownloadErrorNotFound;
    finishDownload(response, platform::Error(domain, code, statusText(statusCode)));
}

// Handles requests that failed in transport: the separate domain lets a delegate tell this from a
// status the server answered, although the code is also used for a 500.
void QSSRemoteServer::requestDidFailWithResponse(const QVNetworkRequestPtr&, const QVNetworkResponsePtr& response)
{
    if (downloadKindOf(response) == DownloadKind::None)
        return;
    finishDownload(response, platform::Error(kQSSServerTransportErrorDomain, kQSSServerDownloadErrorServerFailure,
                                             response->error().message));
}

// ---- Chunk download ----------------------------------------------------------------------------

QByteArray QSSRemoteServer::downloadChunkForFile(const QString& path, quint64 offset, quint64 length, bool* isEof)
{
    const QVariantMap parameters = parametersWithObjectsAndKeys(QSSParameterList {
        {path, kFilePathParameter},
        {QString::number(offset), QStringLiteral("offset")},
        {QString::number(length), QStringLiteral("length")},
    });
    const QVNetworkRequestPtr request =
        networkGETRequestWithPath(kDownloadChunkPath, QVNetworkRequestManager::kOctetStreamContentType, parameters);
    // The limit is set before sending, so it bounds the reply while it is being received.
    request->setMaximumResponseSize(maximumChunkReplySize(length));
    const QVNetworkResponsePtr response = send(request);
    // An empty result stands for a refused request as well as for a chunk without data; the log
    // line tells them apart.
    if (!response || !isSuccessStatus(response->statusCode())) {
        QV_LOG("Unexpected API response. Reply refused: %s", qUtf8Printable(refusalReason(response)));
        return {};
    }
    // A reply not marked as JSON is the chunk itself and is returned as it came. In that case, and
    // on failure, *isEof keeps the caller's value, so the caller should set it beforehand.
    if (!response->MIMEType().contains(kJSONMarker))
        return response->responseData();
    const std::optional<QVariantMap> body = checkedBody(response);
    if (!body)
        return {};
    if (isEof)
        *isEof = body->value(kEofKey).toBool();
    return dataByDecodingFromBase64(body->value(kDataKey).toString());
}
