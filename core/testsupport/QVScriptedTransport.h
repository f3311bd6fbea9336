#pragma once

#include "core/net/QVNetworkTransport.h"

#include <QByteArray>
#include <QList>
#include <QVariant>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QVManualClock;

// One scripted answer: what the scripted transport reports for one exchange.
struct QVScriptedReply {
    quint64 statusCode = 200;
    QString mimeType = QStringLiteral("application/json");
    // The body as the blocks it arrives in.
    QList<QByteArray> blocks;
    // Seconds the clock moves on before each block (missing entries: 0).
    QList<double> delaysBeforeBlocks;
    // The body is reported as sent in steps of this many bytes (0: one step).
    qint64 uploadStep = 0;
    // Seconds the clock moves on before each upload step.
    double delayBeforeUploadStep = 0;
    // Seconds of silence before the response; a time-out may end the exchange there.
    double silenceBeforeResponse = 0;
    // When set, the exchange fails with it instead of answering.
    platform::Error error;
    // Waits without answering until the exchange is stopped (cancel tests).
    bool hangUntilStopped = false;

    static QVScriptedReply json(quint64 statusCode, const QVariant& object);
    static QVScriptedReply text(quint64 statusCode, const QByteArray& body,
                                const QString& mimeType = QStringLiteral("text/plain"));
    static QVScriptedReply failure(int errorCode);
    static QVScriptedReply hang();
};

// A transport that answers from a script and remembers what it was sent, for
// tests of everything above the wire (request building, the connection
// operation's callbacks, the retry policy, engine tests). Replies come from
// the responder when one is set, else from the queue in order; an exchange
// with nothing scripted fails with kQVURLErrorUnknown. Given a manual clock,
// the delays of a reply move that clock instead of taking time.
class QVScriptedTransport final : public QVNetworkTransport {
public:
    using Responder = std::function<QVScriptedReply(const QVURLRequest& request, int index)>;

    explicit QVScriptedTransport(std::shared_ptr<QVManualClock> clock = nullptr);

    void enqueue(const QVScriptedReply& reply);
    void setResponder(Responder responder);
    // Every request sent so far, in order.
    QList<QVURLRequest> requests() const;
    int requestCount() const;

    platform::Error perform(const QVURLRequest& request, Events& events) override;

private:
    QVScriptedReply nextReply(const QVURLRequest& request);
    void pass(double seconds) const;
    static platform::Error stopped();
    platform::Error sendBody(const QVURLRequest& request, const QVScriptedReply& reply,
                             Events& events) const;
    platform::Error sendBlocks(const QVScriptedReply& reply, Events& events) const;

    std::shared_ptr<QVManualClock> m_clock;
    mutable std::mutex m_mutex;
    std::deque<QVScriptedReply> m_replies;
    Responder m_responder;
    QList<QVURLRequest> m_requests;
};
