/*
 * Builds the function through which the preview fetcher asks the service for an image. Each call
 * sets up its own request manager from the shared configuration, posts the path and modification
 * time as JSON, and waits for the answer on the calling thread.
 */
#include "app/space/QSNeoPreviewRequest.h"

#include "app/space/QSNeoSpaceSharedConfig.h"

#include "core/net/QVNetworkRequestManager.h"
#include "core/net/QVNetworkResponse.h"
#include "platform/log/Log.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace QSNeoPreviewRequest {

QSNeoPreviewFetcher::Request serviceRequest(QSNeoSpaceSharedConfig& config)
{
    // The configuration is captured by reference: it must outlive the returned function and bear
    // calls from several pool threads at once.
    return [&config](const QString& remotePath, const QDateTime& modified) -> std::optional<QByteArray> {
        const QUrl api = config.apiUrl();
        // QUrl gives -1 for a URL without a port, which is passed on as no port.
        QVNetworkRequestManager manager(api.host(), api.port() < 0 ? std::nullopt : std::optional<int>(api.port()),
                                        QVNetworkRequestManager::kJSONContentType);
        manager.setUseSSL(true);
        manager.setUserAgent(config.description());
        manager.setRequestTimeout(kTimeoutSeconds);
        QVariantMap parameters = config.parametersWithObjectsAndKeys({{QStringLiteral("filepath"), remotePath}});
        // The time goes out in seconds with a fraction, so 1500 ms becomes 1.5; an invalid time
        // becomes a JSON null.
        parameters.insert(QStringLiteral("mtime"),
                          modified.isValid() ? QVariant(double(modified.toMSecsSinceEpoch()) / 1000.0) : QVariant());
        const auto request = manager.networkRequestWithCurrentSettings(kPreviewPath, QStringLiteral("POST"));
        if (!request)
            return std::nullopt;
        request->setBody(QJsonDocument(QJsonObject::fromVariantMap(parameters)).toJson(QJsonDocument::Compact));
        request->setContentType(QVNetworkRequestManager::kJSONContentType);
        request->setMaximumResponseSize(kMaxResponseBytes);
        const auto response = manager.synchronousRequest(request);
        // A logged status of 0 can mean that there was no response at all.
        if (!response || response->error() || response->statusCode() != 200) {
            QV_LOG("Error in preview request -> %s (%llu)", qPrintable(remotePath),
                   response ? static_cast<unsigned long long>(response->statusCode()) : 0ULL);
            return std::nullopt;
        }
        return response->responseData();
    };
}

} // namespace QSNeoPreviewRequest
