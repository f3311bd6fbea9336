#pragma once

#include "core/net/QVNetworkRequest.h"
#include "core/net/QVNetworkResponse.h"
#include "core/net/QVNetworkTransport.h"
#include "core/net/QVURLRequest.h"
#include "platform/dispatch/Operation.h"

#include <QVariant>

#include <memory>
#include <mutex>

class QVClock;
class QVNetworkRequestManagerDelegate;

// Carries out one QVNetworkRequest: an operation that runs the exchange
// through a transport on the thread that starts it (a worker of the
// managers' queue) and reports what happens to its delegate, on that same
// thread. Before it reports a failure or a completion it asks the delegate
// whether to repeat the exchange; a repeat ("reschedule") runs on the same
// operation with the same request, so the request's retry count keeps
// counting. An HTTP error status is no failure here: every response that
// arrives whole completes the exchange.
//
// The time-out slides: it ends `timeout` seconds after the most recent send
// or receive event. The whole exchange is bounded as well: it may last the
// time-out plus the time the bytes it moved take at a minimal rate, so a
// server that trickles a byte now and then cannot hold it for ever. A body
// kept in memory is capped (the request's maximumResponseSize). A cancel stops the exchange within a few milliseconds,
// ends any retry pause taken for it and makes no delegate call. The delegate
// is not owned and must outlive the operation.
class QVURLConnectionOperation final : public platform::Operation,
                                       private QVNetworkTransport::Events {
public:
    QVURLConnectionOperation(QVNetworkRequestPtr request, QVNetworkRequestManagerDelegate* delegate,
                             std::shared_ptr<QVNetworkTransport> transport,
                             std::shared_ptr<QVClock> clock);
    // The operation over the real transport and clock.
    static std::shared_ptr<QVURLConnectionOperation> create(QVNetworkRequestPtr request,
                                                            QVNetworkRequestManagerDelegate* delegate);
    static std::shared_ptr<QVURLConnectionOperation> create(QVNetworkRequestPtr request,
                                                            QVNetworkRequestManagerDelegate* delegate,
                                                            std::shared_ptr<QVNetworkTransport> transport,
                                                            std::shared_ptr<QVClock> clock);

    // The wire form of a request: headers, body and time-out.
    static QVURLRequest urlRequestWithNetworkRequest(const QVNetworkRequest& request);

    void cancel() override;
    // Dependencies are not honoured: a connection is always ready.
    bool isReady() const override { return true; }

    // The caller's token, copied into every response's userInfo.
    QVariant connectionInfo() const;
    void setConnectionInfo(const QVariant& info);

    QByteArray responseData() const;
    qint64 statusCode() const;
    QString responseMIMEType() const;
    // The response of the latest attempt; null before the first answer.
    QVNetworkResponsePtr response() const;
    const QVNetworkRequestPtr& networkRequest() const { return m_networkRequest; }
    // The wire request as the next connection would use it.
    QVURLRequest request() const;
    QVNetworkRequestManagerDelegate* requestDelegate() const { return m_requestDelegate; }

protected:
    void main() override;

private:
    enum class Outcome { Completed, Rescheduled };

    platform::Error performConnection();
    Outcome connectionDidFailWithError(const platform::Error& error);
    Outcome connectionDidFinishLoading();
    void slideTimeout(double now);
    bool exceedsWholeExchangeLimit(double now) const;
    bool storeData(const QByteArray& data);
    void logUploadTrace(const char* event, double timeout) const;
    bool isUploadChunkTraced() const;
    bool delegateMayHear() const;
    void setResponse(const QVNetworkResponsePtr& response);

    // Transport events.
    void transportDidSendBodyData(qint64 totalBytesWritten, qint64 totalBytesExpected) override;
    void transportDidReceiveResponse(quint64 statusCode, const QString& mimeType) override;
    bool transportDidReceiveData(const QByteArray& data) override;
    bool transportShouldContinue() override;

    const QVNetworkRequestPtr m_networkRequest;
    QVNetworkRequestManagerDelegate* const m_requestDelegate;
    const std::shared_ptr<QVNetworkTransport> m_transport;
    const std::shared_ptr<QVClock> m_clock;

    mutable std::mutex m_mutex; // guards the fields below that other threads read
    QVURLRequest m_request;
    QVariant m_connectionInfo;
    std::shared_ptr<QByteArray> m_responseData = std::make_shared<QByteArray>();
    qint64 m_statusCode = 0;
    QString m_responseMIMEType;
    QVNetworkResponsePtr m_response;

    // Used on the operation's own thread only.
    double m_connectionStartedAt = 0;
    double m_prevTimestampForTransferRate = 0;
    qint64 m_totalBytesWrittenReported = 0;
    double m_initialTimeout = 0;
    qint64 m_bytesMoved = 0;
    bool m_timedOut = false;
    bool m_tooLarge = false;
};
