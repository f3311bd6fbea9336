#pragma once

#include "core/net/QVNetworkRequest.h"
#include "core/net/QVNetworkResponse.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/dispatch/Semaphore.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class QVClock;
class QVNetworkRequestManagerDelegate;
class QVNetworkTransport;

// The HTTP client of one service host. It turns a path (and for GET a
// parameter dictionary) into a QVNetworkRequest, runs it as a connection
// operation on its private queue "com.veltranic.qss-net.private", and either
// waits for the result (synchronous forms) or lets the operation report to
// the delegate (asynchronous forms, on the operation's thread). It follows
// the reachability of its host and can wait until the host is reachable.
//
// Any thread may call a manager. The delegate is not owned and must outlive
// it; destroying a manager cancels its requests and waits for them, so no
// operation reports to a delegate after the manager is gone. `statusCode`
// and `responseData` describe whichever synchronous request finished last:
// callers that run requests in parallel read the returned response instead.
//
// All HTTP goes through the transport (libcurl unless a test sets a
// scripted one), and all time through the clock, so tests neither need a
// server nor wait for real pauses.
class QVNetworkRequestManager {
public:
    using DataHandlerBlock = QVNetworkRequest::DataHandlerBlock;

    static constexpr double kDefaultRequestTimeout = 300;
    static inline const QString kConnectionsQueueName = QStringLiteral("com.veltranic.qss-net.private");
    static inline const QString kFormContentType = QStringLiteral("application/x-www-form-urlencoded");
    static inline const QString kJSONContentType = QStringLiteral("application/json");
    static inline const QString kOctetStreamContentType = QStringLiteral("application/octet-stream");

    QVNetworkRequestManager();
    QVNetworkRequestManager(const QString& host, std::optional<int> port, const QString& contentType);
    // A form manager ("application/x-www-form-urlencoded").
    QVNetworkRequestManager(const QString& host, std::optional<int> port);
    virtual ~QVNetworkRequestManager();
    QVNetworkRequestManager(const QVNetworkRequestManager&) = delete;
    QVNetworkRequestManager& operator=(const QVNetworkRequestManager&) = delete;

    // A new manager of the same class with the same connection settings
    // (content type, host, port, user agent, SSL, gzip, transport, clock);
    // delegate, time-out and httpMethod are not copied.
    virtual std::unique_ptr<QVNetworkRequestManager> copy() const;

    // A request for the path with the manager's settings and `retryNum` 0.
    QVNetworkRequestPtr networkRequestWithCurrentSettings(const QString& path, const QString& method) const;
    void scheduleRequest(const QVNetworkRequestPtr& request, const QVariant& userInfo);
    // The one place that makes and runs operations. Asynchronous: null
    // result, the delegate hears the rest. Synchronous: blocks until the
    // operation finished; null when it was cancelled.
    QVNetworkResponsePtr performRequest(const QVNetworkRequestPtr& request, bool asynchronously,
                                        const QVariant& userInfo);
    QVNetworkResponsePtr synchronousRequest(const QVNetworkRequestPtr& request);

    // The body of the response; empty when cancelled.
    QByteArray synchronousPOSTWithBody(const QByteArray& body, const QString& requestPath);
    void asynchronousPOSTWithBody(const QByteArray& body, const QString& requestPath,
                                  const QVariant& userInfo);
    QByteArray synchronousGETWithParams(const std::optional<QVariantMap>& params,
                                        const QString& requestPath);
    // The body goes to the block, block by block.
    void synchronousGETWithParams(const std::optional<QVariantMap>& params, const QString& requestPath,
                                  DataHandlerBlock dataHandlerBlock);
    void asynchronousGETWithParams(const std::optional<QVariantMap>& params, double timeout,
                                   const QString& requestPath, const QVariant& userInfo);
    void asynchronousGETWithParams(const std::optional<QVariantMap>& params,
                                   const QString& requestPath, const QVariant& userInfo);

    // path + "?" + key=value pairs, values URL-encoded, keys as they are; no
    // dictionary gives the path alone, an empty one the path and a lone "?".
    static QString requestPath(const QString& path, const std::optional<QVariantMap>& params);

    // Cancels every queued and running request and waits until all ended;
    // retry pauses end at once.
    void cancelActiveConnections();

    // Reachability observer callback: a change wakes one waiter and tells the delegate.
    void setIsReachable(bool isReachable);
    bool isReachable() const;
    // Blocks while the host is unreachable: until any change of state, until
    // the date passes (none or an invalid date: no limit), or until
    // cancelActiveConnections(). A change that came while nobody waited lets
    // the next wait pass at once. Returns the reachability at the end.
    bool waitForReachabilityUntilDate(const std::optional<QDateTime>& date = std::nullopt);

    virtual void setDelegate(QVNetworkRequestManagerDelegate* delegate);
    QVNetworkRequestManagerDelegate* delegate() const;

    QString contentType() const;
    void setContentType(const QString& contentType);
    QString host() const;
    // Moves the reachability registration to the new host.
    void setHost(const QString& host);
    std::optional<int> port() const;
    void setPort(std::optional<int> port);
    QString httpMethod() const;
    void setHttpMethod(const QString& method);
    QByteArray responseData() const;
    void setResponseData(const QByteArray& data);
    qint64 statusCode() const;
    QString userAgent() const;
    void setUserAgent(const QString& userAgent);
    bool useSSL() const;
    void setUseSSL(bool useSSL);
    double requestTimeout() const;
    void setRequestTimeout(double seconds);
    bool acceptGzipEncoding() const;
    void setAcceptGzipEncoding(bool accept);

    // Test seams: where the bytes go and where time comes from.
    std::shared_ptr<QVNetworkTransport> transport() const;
    void setTransport(std::shared_ptr<QVNetworkTransport> transport);
    std::shared_ptr<QVClock> clock() const;
    void setClock(std::shared_ptr<QVClock> clock);

protected:
    // Leaves the reachability registry and ends every request. A subclass
    // that is a delegate of its own operations calls it first thing in its
    // destructor, so no operation reports to a half-destroyed object.
    void shutDown();
    // Sets the delegate without a subclass's own bookkeeping.
    void _setDelegate(QVNetworkRequestManagerDelegate* delegate);
    // Copies the connection settings into a new manager (for copy()).
    void copySettingsTo(QVNetworkRequestManager& other) const;
    QVNetworkRequestPtr requestWithBody(const QByteArray& body, const QString& requestPath) const;
    QVNetworkRequestPtr getRequest(const std::optional<QVariantMap>& params, const QString& requestPath) const;

private:
    void registerForReachability(const QString& host);
    void unregisterFromReachability(const QString& host);

    mutable std::mutex m_mutex;
    QString m_contentType;
    QString m_host;
    std::optional<int> m_port;
    QString m_httpMethod = QStringLiteral("GET");
    QByteArray m_responseData;
    std::atomic<QVNetworkRequestManagerDelegate*> m_delegate{nullptr};
    qint64 m_statusCode = 0;
    QString m_userAgent;
    bool m_useSSL = false;
    double m_requestTimeout = kDefaultRequestTimeout;
    platform::OperationQueue m_connectionsQueue{kConnectionsQueueName};
    bool m_acceptGzipEncoding = false;
    platform::Semaphore m_reachabilitySemaphore{0};
    std::atomic<bool> m_isReachable{true};
    std::atomic<quint64> m_reachabilityWaitGeneration{0};
    std::shared_ptr<QVNetworkTransport> m_transport;
    std::shared_ptr<QVClock> m_clock;
};
