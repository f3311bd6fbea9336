#pragma once

#include "platform/error/Error.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <memory>

// The answer to one attempt of an exchange. While the attempt runs, its body
// keeps growing in the operation's buffer, which this response shares; read
// it on the operation's callback thread or after the operation finished.
class QVNetworkResponse {
public:
    QVNetworkResponse() = default;
    QVNetworkResponse(std::shared_ptr<QByteArray> buffer, quint64 statusCode, QString mimeType,
                      QVariant userInfo);
    // A response for an exchange that failed before an HTTP answer (status 0).
    static std::shared_ptr<QVNetworkResponse> withError(const platform::Error& error,
                                                        QVariant userInfo);

    // The body received so far.
    QByteArray responseData() const { return m_buffer ? *m_buffer : QByteArray(); }
    void setResponseData(const QByteArray& data);

    // 0 when the exchange failed before a response.
    quint64 statusCode() const { return m_statusCode; }
    void setStatusCode(quint64 value) { m_statusCode = value; }

    // Transport error of a failed exchange; null otherwise.
    const platform::Error& error() const { return m_error; }
    void setError(const platform::Error& value) { m_error = value; }

    // The decoded JSON value, set at completion when the media type contains
    // "json" and the body decodes; invalid otherwise.
    const QVariant& responseObject() const { return m_responseObject; }
    void setResponseObject(const QVariant& value) { m_responseObject = value; }

    const QString& MIMEType() const { return m_mimeType; }
    void setMIMEType(const QString& value) { m_mimeType = value; }

    // The caller's token for this exchange.
    const QVariant& userInfo() const { return m_userInfo; }
    void setUserInfo(const QVariant& value) { m_userInfo = value; }

private:
    std::shared_ptr<QByteArray> m_buffer;
    quint64 m_statusCode = 0;
    platform::Error m_error;
    QVariant m_responseObject;
    QString m_mimeType;
    QVariant m_userInfo;
};

using QVNetworkResponsePtr = std::shared_ptr<QVNetworkResponse>;
