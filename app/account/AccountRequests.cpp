/*
 * Builds the POST requests of the account calls without sending them. Both public builders go
 * through one local helper that fixes the method, time-out and content type, and differ in how
 * they encode the body.
 */
#include "app/account/AccountRequests.h"

#include "core/util/DictionaryAdditions.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kPost = QStringLiteral("POST");

QVNetworkRequestPtr post(const QVNetworkRequestManager& manager, const QString& path, double timeout,
                         const QString& contentType)
{
    QVNetworkRequestPtr request = manager.networkRequestWithCurrentSettings(path, kPost);
    request->setTimeout(timeout);
    request->setContentType(contentType);
    return request;
}

} // namespace

QByteArray accountJsonBody(const QVariantMap& object)
{
    // QVariantMap keeps its keys sorted, so equal maps give the same text. An empty map gives
    // "{}".
    return QJsonDocument(QJsonObject::fromVariantMap(object)).toJson(QJsonDocument::Compact);
}

QVNetworkRequestPtr accountJsonPost(const QVNetworkRequestManager& manager, const QString& path, double timeout,
                                    const std::optional<QVariantMap>& body)
{
    QVNetworkRequestPtr request = post(manager, path, timeout, QVNetworkRequestManager::kJSONContentType);
    // An empty map still counts as a body and is sent as "{}". Without a map the request has no
    // body but keeps the JSON content type.
    if (body)
        request->setBody(accountJsonBody(*body));
    return request;
}

QVNetworkRequestPtr accountFormPost(const QVNetworkRequestManager& manager, const QString& path, double timeout,
                                    const QVariantMap& parameters)
{
    QVNetworkRequestPtr request = post(manager, path, timeout, QVNetworkRequestManager::kFormContentType);
    request->setBody(POSTData(parameters));
    return request;
}
