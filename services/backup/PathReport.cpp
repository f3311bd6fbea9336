/*
 * Sends one JSON POST built from the shared configuration's address, user agent and account
 * parameters, and waits for it on the calling thread; the caller gets no result back.
 */
#include "services/backup/PathReport.h"

#include "services/backup/QNeoBackupDConfig.h"

#include "core/net/QVNetworkJSONRequestManager.h"
#include "platform/log/Log.h"

#include <QJsonDocument>

namespace {

// Half an hour, since 1800 / 60 = 30 minutes.
constexpr double kReportTimeoutSeconds = 1800.0;

} // namespace

void postPathReport(QNeoBackupDConfig& config, const QString& requestPath, const QStringList& paths)
{
    const QUrl apiUrl = config.apiUrl();
    const int port = apiUrl.port();
    // QUrl::port() gives -1 when the URL names no port, which is passed on as "no port" rather
    // than as a number.
    QVNetworkJSONRequestManager manager(apiUrl.host(), port >= 0 ? std::optional<int>(port) : std::nullopt);
    manager.setUseSSL(true);
    manager.setUserAgent(config.userAgent());
    manager.setRequestTimeout(kReportTimeoutSeconds);
    const QVariantMap body = config.parametersWithObjectsAndKeys({{QStringLiteral("paths"), paths}});
    const QByteArray json = QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact);
    if (json.isEmpty())
        QV_LOG("JSON Format Error");
    manager.synchronousPOSTWithBody(json, requestPath);
}
