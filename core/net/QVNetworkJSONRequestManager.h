#pragma once

#include "core/net/QVNetworkRequestManager.h"

#include <QVariant>

#include <optional>

// The request manager for JSON: its synchronous forms return the decoded
// JSON value of the response (invalid when the body is no JSON or the
// request was cancelled) and do not change httpMethod.
class QVNetworkJSONRequestManager : public QVNetworkRequestManager {
public:
    QVNetworkJSONRequestManager() = default;
    // A manager for "application/json".
    QVNetworkJSONRequestManager(const QString& host, std::optional<int> port);

    std::unique_ptr<QVNetworkRequestManager> copy() const override;

    using QVNetworkRequestManager::synchronousGETWithParams;
    using QVNetworkRequestManager::synchronousPOSTWithBody;

    // POSTs the object encoded by the manager's content type: a form for a
    // dictionary, JSON for a dictionary or list, the bytes themselves for
    // "application/octet-stream".
    QVariant synchronousPOSTWithRequestObject(const QVariant& object, const QString& requestPath);
    QVariant synchronousPOSTWithBody(const QByteArray& body, const QString& requestPath);
    QVariant synchronousGETWithParams(const std::optional<QVariantMap>& params, const QString& requestPath);
    // POSTs the object as JSON whatever the content type; sends nothing
    // when it cannot be written as JSON.
    void asynchronousPOSTWithRequestObject(const QVariant& object, const QString& requestPath,
                                           const QVariant& userInfo);

protected:
    QVNetworkJSONRequestManager(const QString& host, std::optional<int> port, const QString& contentType);

private:
    std::optional<QByteArray> bodyForRequestObject(const QVariant& object) const;
    QVariant responseObjectOf(const QVNetworkRequestPtr& request);
};
