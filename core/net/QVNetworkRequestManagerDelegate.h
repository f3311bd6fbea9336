#pragma once

#include "core/net/QVNetworkRequest.h"
#include "core/net/QVNetworkResponse.h"
#include "core/net/QVURLRequest.h"

#include <QByteArray>
#include <QVariant>

// What a connection operation reports to the one who runs it, and the
// question it asks before it reports a failure or a completion. Every
// method has a default that does nothing (or answers "no repeat"), which
// stands for "not implemented". Calls arrive on the operation's own thread,
// never on the thread that queued the request.
class QVNetworkRequestManagerDelegate {
public:
    virtual ~QVNetworkRequestManagerDelegate() = default;

    virtual void requestDidCompleteSuccessfully(const QVURLRequest& request, const QByteArray& body,
                                                const QVariant& userInfo)
    {
    }
    virtual void requestDidFailWithError(const QVURLRequest& request, const platform::Error& error,
                                         const QVariant& userInfo)
    {
    }
    // Sent by a request manager when its host's reachability changes.
    virtual void networkReachabilityChanged(bool isReachable) {}
    virtual void requestDidReceiveResponse(const QVNetworkRequestPtr& request,
                                           const QVNetworkResponsePtr& response)
    {
    }
    virtual void requestDidFinishLoadingResponse(const QVNetworkRequestPtr& request,
                                                 const QVNetworkResponsePtr& response)
    {
    }
    // `bytesWritten` in this step, the totals so far, and the rate in bytes per second.
    virtual void requestDidSendBodyData(const QVNetworkRequestPtr& request, qint64 bytesWritten,
                                        qint64 totalBytesWritten, qint64 totalBytesExpectedToWrite,
                                        float ratio)
    {
    }
    // `shouldStore` is true on entry (clear it to drop the block), `shouldCancel`
    // false (set it to cancel the exchange).
    virtual void requestDidReceiveData(const QVNetworkRequestPtr& request, const QByteArray& data,
                                       const QVNetworkResponsePtr& response, bool& shouldStore,
                                       bool& shouldCancel)
    {
    }
    virtual void requestDidFailWithResponse(const QVNetworkRequestPtr& request,
                                            const QVNetworkResponsePtr& response)
    {
    }
    // Asked before a failure or a completion is reported: true makes the
    // same operation repeat the exchange instead.
    virtual bool requestShouldRescheduleForResponse(const QVNetworkRequestPtr& request,
                                                    const QVNetworkResponsePtr& response)
    {
        return false;
    }
};
