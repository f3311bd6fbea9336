/*
 * Plays one scripted reply for each perform() call. The request is recorded and its reply chosen
 * first; then the upload steps, the silence, the error or response, and the body blocks follow in
 * that order. Delays move the manual clock, if there is one, and Events is asked after each
 * whether to go on, so a stop that depends on that clock takes effect there. The mutex guards the
 * script and the request list, and is not held while a responder or Events runs.
 */
#include "core/testsupport/QVScriptedTransport.h"

#include "core/testsupport/QVManualClock.h"
#include "core/net/QVURLError.h"

#include <QJsonDocument>

#include <chrono>
#include <thread>

namespace {
constexpr auto kHangPollInterval = std::chrono::milliseconds(1);
}

QVScriptedReply QVScriptedReply::json(quint64 statusCode, const QVariant& object)
{
    QVScriptedReply reply;
    reply.statusCode = statusCode;
    reply.blocks = {QJsonDocument::fromVariant(object).toJson(QJsonDocument::Compact)};
    return reply;
}

QVScriptedReply QVScriptedReply::text(quint64 statusCode, const QByteArray& body,
                                      const QString& mimeType)
{
    QVScriptedReply reply;
    reply.statusCode = statusCode;
    reply.mimeType = mimeType;
    reply.blocks = {body};
    return reply;
}

QVScriptedReply QVScriptedReply::failure(int errorCode)
{
    QVScriptedReply reply;
    reply.error = platform::Error(kQVURLErrorDomain, errorCode, QStringLiteral("scripted failure"));
    return reply;
}

QVScriptedReply QVScriptedReply::hang()
{
    QVScriptedReply reply;
    reply.hangUntilStopped = true;
    return reply;
}

QVScriptedTransport::QVScriptedTransport(std::shared_ptr<QVManualClock> clock)
    : m_clock(std::move(clock))
{
}

void QVScriptedTransport::enqueue(const QVScriptedReply& reply)
{
    std::lock_guard lock(m_mutex);
    m_replies.push_back(reply);
}

void QVScriptedTransport::setResponder(Responder responder)
{
    std::lock_guard lock(m_mutex);
    m_responder = std::move(responder);
}

QList<QVURLRequest> QVScriptedTransport::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int QVScriptedTransport::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_requests.size());
}

QVScriptedReply QVScriptedTransport::nextReply(const QVURLRequest& request)
{
    Responder responder;
    int index = 0;
    {
        std::lock_guard lock(m_mutex);
        // Taken before the append and under the same lock, so the first request gets index 0 and
        // simultaneous exchanges get different ones.
        index = int(m_requests.size());
        m_requests.append(request);
        if (!m_responder) {
            if (m_replies.empty())
                return QVScriptedReply::failure(kQVURLErrorUnknown);
            QVScriptedReply reply = m_replies.front();
            m_replies.pop_front();
            return reply;
        }
        // Copied so that it runs unlocked: a responder may call enqueue() or requestCount(), which
        // take the same mutex.
        responder = m_responder;
    }
    return responder(request, index);
}

void QVScriptedTransport::pass(double seconds) const
{
    if (m_clock && seconds > 0)
        m_clock->advance(seconds);
}

platform::Error QVScriptedTransport::stopped()
{
    return platform::Error(kQVURLErrorDomain, kQVURLErrorCancelled, QStringLiteral("stopped"));
}

platform::Error QVScriptedTransport::sendBody(const QVURLRequest& request,
                                              const QVScriptedReply& reply, Events& events) const
{
    const qint64 total = request.body.size();
    // A body of 10 bytes with an uploadStep of 4 is reported as 4, 8 and 10 sent. An empty body
    // makes step 0 too, but then the loop is not entered.
    const qint64 step = reply.uploadStep > 0 ? reply.uploadStep : total;
    for (qint64 sent = 0; sent < total;) {
        pass(reply.delayBeforeUploadStep);
        sent = std::min(total, sent + step);
        events.transportDidSendBodyData(sent, total);
        if (!events.transportShouldContinue())
            return stopped();
    }
    return {};
}

platform::Error QVScriptedTransport::sendBlocks(const QVScriptedReply& reply, Events& events) const
{
    for (qsizetype i = 0; i < reply.blocks.size(); ++i) {
        pass(reply.delaysBeforeBlocks.value(i, 0));
        // Asked after the delay and before the block, so a block whose delay led to a stop is not
        // delivered.
        if (!events.transportShouldContinue() || !events.transportDidReceiveData(reply.blocks[i]))
            return stopped();
    }
    return {};
}

platform::Error QVScriptedTransport::perform(const QVURLRequest& request, Events& events)
{
    const QVScriptedReply reply = nextReply(request);
    if (const platform::Error error = sendBody(request, reply, events))
        return error;
    if (reply.hangUntilStopped) {
        // This waits in real time while the manual clock stands still, so the stop has to come
        // from elsewhere, such as a cancel on another thread.
        while (events.transportShouldContinue())
            std::this_thread::sleep_for(kHangPollInterval);
        return stopped();
    }
    pass(reply.silenceBeforeResponse);
    if (!events.transportShouldContinue())
        return stopped();
    // A scripted error comes only after the upload and the silence, and takes the place of the
    // response and its blocks.
    if (reply.error)
        return reply.error;
    events.transportDidReceiveResponse(reply.statusCode, reply.mimeType);
    return sendBlocks(reply, events);
}
