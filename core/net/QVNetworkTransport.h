#pragma once

#include "core/net/QVURLRequest.h"
#include "platform/error/Error.h"

#include <QByteArray>
#include <QString>

// Carries out one exchange on the calling thread: the seam between the
// request layer and the wire. The real transport speaks HTTP(S) through
// libcurl; tests and engine tests swap in a scripted one.
class QVNetworkTransport {
public:
    // What the transport reports while the exchange runs, in this order:
    // upload progress, the HTTP response, body blocks. All on the calling thread.
    class Events {
    public:
        virtual ~Events() = default;
        // Cumulative byte counts of the body sent so far.
        virtual void transportDidSendBodyData(qint64 totalBytesWritten, qint64 totalBytesExpected) = 0;
        // Once per attempt, when the status line and headers are in.
        virtual void transportDidReceiveResponse(quint64 statusCode, const QString& mimeType) = 0;
        // False stops the exchange.
        virtual bool transportDidReceiveData(const QByteArray& data) = 0;
        // Polled while the exchange waits; false stops it (cancel or time-out).
        virtual bool transportShouldContinue() = 0;
    };

    virtual ~QVNetworkTransport() = default;

    // Runs the exchange to its end. A null error means that the response
    // arrived whole (whatever its status); otherwise the error tells why the
    // exchange failed, with a code from QVURLError.h. An exchange stopped
    // by the events ends with kQVURLErrorCancelled.
    virtual platform::Error perform(const QVURLRequest& request, Events& events) = 0;
};
