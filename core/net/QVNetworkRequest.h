#pragma once

#include "core/net/QVCancellation.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

// What to send in one HTTP exchange and the knobs of that one exchange. Every
// field starts zero, false or empty. One request belongs to one connection
// operation, which changes `timeout`, `startedAt` and (through the delegate's
// retry answer) `retryNum` while it runs; all of that happens on the
// operation's own thread, so the request needs no lock of its own.
class QVNetworkRequest {
public:
    // Enough for every JSON answer of the service but the snapshot job's.
    static constexpr qint64 kDefaultMaximumResponseSize = 8 * 1024 * 1024;

    using DataHandlerBlock = std::function<void(const QByteArray& data)>;

    QVNetworkRequest() = default;
    QVNetworkRequest(const QVNetworkRequest&) = delete;
    QVNetworkRequest& operator=(const QVNetworkRequest&) = delete;

    // The caller waits for the result: the delegate hears only the retry
    // question and the upload progress.
    bool synchronous() const { return m_synchronous; }
    void setSynchronous(bool value) { m_synchronous = value; }

    const QUrl& url() const { return m_url; }
    void setUrl(const QUrl& value) { m_url = value; }

    const QString& method() const { return m_method; }
    void setMethod(const QString& value) { m_method = value; }

    const QString& userAgent() const { return m_userAgent; }
    void setUserAgent(const QString& value) { m_userAgent = value; }

    // Seconds; grows while data flows (the sliding time-out).
    double timeout() const { return m_timeout; }
    void setTimeout(double value) { m_timeout = value; }

    // Seconds since 1970 of the connection's start, then of the latest send
    // or receive event.
    double startedAt() const { return m_startedAt; }
    void setStartedAt(double value) { m_startedAt = value; }

    bool acceptGzipEncoding() const { return m_acceptGzipEncoding; }
    void setAcceptGzipEncoding(bool value) { m_acceptGzipEncoding = value; }

    bool debugLog() const { return m_debugLog; }
    void setDebugLog(bool value) { m_debugLog = value; }

    const QString& contentType() const { return m_contentType; }
    void setContentType(const QString& value) { m_contentType = value; }

    // When set, received body data goes to the block and is not kept.
    const DataHandlerBlock& dataHandlerBlock() const { return m_dataHandlerBlock; }
    void setDataHandlerBlock(DataHandlerBlock value) { m_dataHandlerBlock = std::move(value); }

    // The most body bytes the exchange keeps in memory; a longer reply fails
    // the exchange (kQVURLErrorDataLengthExceedsMaximum). 0 means
    // kDefaultMaximumResponseSize. Data given to a handler block or dropped
    // by the delegate is not counted: its receiver bounds it.
    qint64 maximumResponseSize() const { return m_maximumResponseSize; }
    void setMaximumResponseSize(qint64 value) { m_maximumResponseSize = value; }

    // A status the caller takes as an ordinary answer (the service's 500 for
    // the digest of a file it does not hold): not logged as a failure. 0: none.
    quint64 expectedErrorStatus() const { return m_expectedErrorStatus; }
    void setExpectedErrorStatus(quint64 value) { m_expectedErrorStatus = value; }

    const QByteArray& body() const { return m_body; }
    void setBody(const QByteArray& value) { m_body = value; }

    // How many times the delegate was asked whether to repeat the request.
    qint32 retryNum() const { return m_retryNum; }
    void setRetryNum(qint32 value) { m_retryNum = value; }

    // Fires when the exchange carrying this request is cancelled, so that a
    // retry pause taken for it ends at once.
    QVCancellation& cancellation() const { return *m_cancellation; }

private:
    bool m_synchronous = false;
    QUrl m_url;
    QString m_method;
    QString m_userAgent;
    double m_timeout = 0;
    double m_startedAt = 0;
    bool m_acceptGzipEncoding = false;
    bool m_debugLog = false;
    QString m_contentType;
    DataHandlerBlock m_dataHandlerBlock;
    QByteArray m_body;
    qint64 m_maximumResponseSize = 0;
    quint64 m_expectedErrorStatus = 0;
    qint32 m_retryNum = 0;
    std::shared_ptr<QVCancellation> m_cancellation = std::make_shared<QVCancellation>();
};

using QVNetworkRequestPtr = std::shared_ptr<QVNetworkRequest>;
