/*
 * Sends JSON, form or raw bytes to the host and hands back the decoded answer. A synchronous call
 * turns its argument into a body or a query, has the base class build the request, and passes it
 * to responseObjectOf, which blocks for the response. These calls go around the base's own
 * synchronous forms, which would set httpMethod and return raw bytes. The asynchronous POST does
 * use the base's form, so it sets httpMethod, and its answer goes to the delegate.
 */
#include "core/net/QVNetworkJSONRequestManager.h"

#include "core/util/DictionaryAdditions.h"
#include "platform/log/Log.h"

#include <QJsonDocument>

namespace {

// JSON text of a dictionary or list; nothing for other values.
std::optional<QByteArray> jsonBody(const QVariant& object)
{
    // A lone string, number or byte array makes a null document, while an empty dictionary makes a
    // real one and is sent as {}.
    const QJsonDocument document = QJsonDocument::fromVariant(object);
    if (document.isNull())
        return std::nullopt;
    return document.toJson(QJsonDocument::Compact);
}

} // namespace

QVNetworkJSONRequestManager::QVNetworkJSONRequestManager(const QString& host, std::optional<int> port)
    : QVNetworkRequestManager(host, port, kJSONContentType)
{
}

QVNetworkJSONRequestManager::QVNetworkJSONRequestManager(const QString& host, std::optional<int> port,
                                                         const QString& contentType)
    : QVNetworkRequestManager(host, port, contentType)
{
}

std::unique_ptr<QVNetworkRequestManager> QVNetworkJSONRequestManager::copy() const
{
    // Built as this class, since the base's copy would lose the decoding forms. The default
    // constructor sets no content type; copySettingsTo brings it.
    auto other = std::make_unique<QVNetworkJSONRequestManager>();
    copySettingsTo(*other);
    return other;
}

QVariant QVNetworkJSONRequestManager::responseObjectOf(const QVNetworkRequestPtr& request)
{
    const QVNetworkResponsePtr response = synchronousRequest(request);
    return response ? response->responseObject() : QVariant();
}

std::optional<QByteArray> QVNetworkJSONRequestManager::bodyForRequestObject(const QVariant& object) const
{
    const QString type = contentType();
    std::optional<QByteArray> body;
    if (type == kFormContentType) {
        // Another kind of value, such as a list, leaves the body unset and ends in the log below.
        if (object.typeId() == QMetaType::QVariantMap)
            body = POSTData(object.toMap());
    } else if (type == kJSONContentType) {
        body = jsonBody(object);
    } else if (type == kOctetStreamContentType && object.typeId() == QMetaType::QByteArray) {
        body = object.toByteArray();
    } else {
        QV_LOG("Unsupported content type %s", qUtf8Printable(type));
        return std::nullopt;
    }
    if (!body)
        QV_LOG("Unable to build request body.");
    return body;
}

QVariant QVNetworkJSONRequestManager::synchronousPOSTWithRequestObject(const QVariant& object,
                                                                      const QString& requestPath)
{
    // Without a body nothing is sent. The caller gets the same invalid value as for a cancelled
    // request, so the result alone does not tell which it was.
    const std::optional<QByteArray> body = bodyForRequestObject(object);
    if (!body)
        return {};
    return responseObjectOf(requestWithBody(*body, requestPath));
}

QVariant QVNetworkJSONRequestManager::synchronousPOSTWithBody(const QByteArray& body, const QString& requestPath)
{
    return responseObjectOf(requestWithBody(body, requestPath));
}

QVariant QVNetworkJSONRequestManager::synchronousGETWithParams(const std::optional<QVariantMap>& params,
                                                              const QString& requestPath)
{
    return responseObjectOf(getRequest(params, requestPath));
}

void QVNetworkJSONRequestManager::asynchronousPOSTWithRequestObject(const QVariant& object,
                                                                    const QString& requestPath,
                                                                    const QVariant& userInfo)
{
    if (const std::optional<QByteArray> body = jsonBody(object))
        asynchronousPOSTWithBody(*body, requestPath, userInfo);
}
