// Chunked upload: one POST of "api/2/qss/upload_chunk" per chunk, the chunk as the body and the
// parameters (credentials included) as the query.
#include "core/server/QSSRemoteServer.h"

#include "core/net/QVQuarnAPIRequestManager.h"
#include "core/net/QVURLConnectionOperation.h"
#include "platform/log/Log.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>

namespace {

const QString kUploadChunkPath = QStringLiteral("api/2/qss/upload_chunk");
const QString kRawDataType = QStringLiteral("raw/plain");
// These texts are sent as parameter values, and uploadGZippedChunk also stores kTrue in the file
// information, where uploadChunk_2 reads it back with toBool().
const QString kTrue = QStringLiteral("true");
const QString kFalse = QStringLiteral("false");
const QString kWrittenKey = QStringLiteral("written");
const QString kFilePathParameter = QStringLiteral("filepath");
const QString kOffsetParameter = QStringLiteral("offset");
constexpr quint64 kHTTPOK = 200;
constexpr double kMillisecondsPerSecond = 1000.0;

QString flagText(bool flag)
{
    return flag ? kTrue : kFalse;
}

// The offset as decimal text; nothing when the file information has none (ending the list).
QVariant offsetText(const QVariantMap& fileInfo)
{
    const QVariant offset = fileInfo.value(QSSOffset);
    // Only a missing offset gives an invalid value. Offset 0, the first chunk, is valid and is
    // sent as "0".
    return offset.isValid() ? QVariant(QString::number(offset.toULongLong())) : QVariant();
}

// toLongLong() gives 0 for a missing or non-numeric count, so an accepted reply without "written"
// returns 0 and not the -1 of a failure.
qint64 writtenOf(const QVariantMap& body)
{
    return body.value(kWrittenKey).toLongLong();
}

} // namespace

QVariantMap QSSRemoteServer::uploadParameters(const QVariantMap& fileInfo, bool resumable, bool gzipped)
{
    // Order matters here: a missing offset ends the list, which also drops the data type and the
    // flags placed after it.
    QVariantMap parameters = parametersWithObjectsAndKeys(QSSParameterList {
        {fileInfo.value(QSSFilePath), kFilePathParameter},
        {offsetText(fileInfo), kOffsetParameter},
        {kRawDataType, QStringLiteral("data_type")},
        {flagText(fileInfo.value(QSSEOF).toBool()), QStringLiteral("eof")},
        {flagText(resumable), QStringLiteral("resumable")},
        {flagText(gzipped), kQSSGzippedKey},
    });
    // The optional entries are inserted once the list is built, so that a missing one cannot cut
    // the list short.
    const QString uploadId = fileInfo.value(QSSUploadIdentifier).toString();
    if (!uploadId.isEmpty())
        parameters.insert(QStringLiteral("upload_id"), uploadId);
    // The key's presence decides, not its value: an abort flag of false is sent as "false".
    if (fileInfo.contains(QSSAbort))
        parameters.insert(QStringLiteral("abort"), flagText(fileInfo.value(QSSAbort).toBool()));
    // The date goes out as seconds with a fraction, so 1500 ms after the epoch becomes "1.500000".
    // A value that does not convert to a valid date is left out.
    const QDateTime mtime = fileInfo.value(QSSMtime).toDateTime();
    if (fileInfo.contains(QSSMtime) && mtime.isValid())
        parameters.insert(QStringLiteral("mtime"),
                          QString::asprintf("%f", double(mtime.toMSecsSinceEpoch()) / kMillisecondsPerSecond));
    return parameters;
}

double QSSRemoteServer::effectiveUploadTimeout() const
{
    // An unset time-out would reach the connection as 0 seconds: take the manager's instead.
    const double timeout = uploadTimeout().value_or(0);
    return timeout > 0 ? timeout : networkRequestManager().requestTimeout();
}

// Both upload forms build their request here, so they share the path, content type and time-out
// and differ in how they send it.
QVNetworkRequestPtr QSSRemoteServer::uploadRequest(const QVariantMap& parameters, const QByteArray& chunk) const
{
    QVNetworkRequestPtr request = networkPOSTRequestWithPath(
        kUploadChunkPath, QVNetworkRequestManager::kOctetStreamContentType, parameters, chunk);
    request->setTimeout(effectiveUploadTimeout());
    return request;
}

// Takes the resumable and gzip flags from the server's own settings; the same keys in fileInfo
// have no effect here. The flag only labels the chunk, which is sent as given.
qint64 QSSRemoteServer::uploadChunk(const QByteArray& chunk, const QVariantMap& fileInfo, QVariantMap* apiInfo)
{
    const QVariantMap parameters = uploadParameters(fileInfo, resumable().value_or(false), gzip().value_or(false));
    const QVNetworkRequestPtr request = uploadRequest(parameters, chunk);
    const bool debug = debugLog();
    request->setDebugLog(debug);

    QElapsedTimer timer;
    timer.start();
    const QVNetworkResponsePtr response = send(request);
    // The time covers the whole of send(), including any repeated attempts it makes.
    const double elapsed = double(timer.elapsed()) / kMillisecondsPerSecond;
    // Status 0 stands for no response at all, and the refusal branch below relies on that.
    const quint64 statusCode = response ? response->statusCode() : 0;
    if (debug)
        QV_LOG("@uploadChunk Response Time: %f sec, statusCode: %ld, offset: %s, filePath: %s", elapsed,
               long(statusCode), qUtf8Printable(parameters.value(kOffsetParameter).toString()),
               qUtf8Printable(parameters.value(kFilePathParameter).toString()));
    // This test only logs; whether the chunk counts as accepted is decided by checkedBody.
    if (statusCode != kHTTPOK)
        QV_LOG("Received response: %s for file %s",
               response ? response->responseData().constData() : "(null)",
               qUtf8Printable(fileInfo.value(QSSFilePath).toString()));

    const std::optional<QVariantMap> body = checkedBody(response);
    if (!body) {
        // Refusal details need an actual HTTP reply. After a -1, a caller that passed an empty
        // dictionary and finds no status in it knows that no answer came.
        if (apiInfo && response && statusCode != 0) {
            apiInfo->insert(kQSSRefusalStatusKey, statusCode);
            apiInfo->insert(kQSSRefusalReasonKey, refusalReason(response));
        }
        return -1;
    }
    copyVersionInfo(*body, apiInfo);
    return writtenOf(*body);
}

// Unlike uploadChunk, reads both flags from fileInfo, and reports a refusal only through the log
// and the -1.
qint64 QSSRemoteServer::uploadChunk_2(const QByteArray& chunk, const QVariantMap& fileInfo)
{
    const QVariantMap parameters = uploadParameters(fileInfo, fileInfo.value(QSSResumable).toBool(),
                                                    fileInfo.value(kQSSGzippedKey).toBool());
    const QVNetworkRequestPtr request = uploadRequest(parameters, chunk);
    // Must be set before start(), because the response is read as soon as start() returns, with no
    // callback or wait between.
    request->setSynchronous(true);

    // This form goes straight to the wire: no retry, maintenance or storage-limit handling.
    const QVQuarnAPIRequestManager& manager = networkRequestManager();
    auto connection = QVURLConnectionOperation::create(request, nullptr, manager.transport(), manager.clock());
    connection->start();
    const QVNetworkResponsePtr response = connection->response();
    // A missing response and a body that is not JSON both become an invalid QVariant, so
    // checkEnvelope handles them in one place.
    const QVariant reply = response ? QJsonDocument::fromJson(response->responseData()).toVariant() : QVariant();

    const std::optional<QVariantMap> body = checkEnvelope(reply);
    if (!body) {
        QV_LOG("Unexpected API response. Reply refused: %s", qUtf8Printable(refusalReason(response)));
        return -1;
    }
    return writtenOf(*body);
}

qint64 QSSRemoteServer::uploadGZippedChunk(const QByteArray& compressedChunk, const QVariantMap& fileInfo)
{
    // Works on a copy, so the caller's dictionary keeps its own gzip entry. The chunk must already
    // be compressed, as nothing here compresses it.
    QVariantMap info = fileInfo;
    info.insert(kQSSGzippedKey, kTrue);
    return uploadChunk_2(compressedChunk, info);
}
