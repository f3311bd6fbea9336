/*
 * Builds responses, either around a body buffer shared with whoever passed it in or, for a failed
 * exchange, from an error alone, with no buffer and status 0.
 */
#include "core/net/QVNetworkResponse.h"

QVNetworkResponse::QVNetworkResponse(std::shared_ptr<QByteArray> buffer, quint64 statusCode,
                                     QString mimeType, QVariant userInfo)
    : m_buffer(std::move(buffer)),
      m_statusCode(statusCode),
      m_mimeType(std::move(mimeType)),
      m_userInfo(std::move(userInfo))
{
}

std::shared_ptr<QVNetworkResponse> QVNetworkResponse::withError(const platform::Error& error,
                                                                QVariant userInfo)
{
    auto response = std::make_shared<QVNetworkResponse>();
    response->setError(error);
    response->setUserInfo(std::move(userInfo));
    return response;
}

// Switches to a fresh buffer rather than writing into the shared one, so other holders keep their
// bytes.
void QVNetworkResponse::setResponseData(const QByteArray& data)
{
    m_buffer = std::make_shared<QByteArray>(data);
}
