#pragma once

#include "core/net/QVNetworkJSONRequestManager.h"
#include "core/net/QVNetworkRequestManagerDelegate.h"
#include "interfaces/Notifications.h"

#include <atomic>
#include <optional>

// Notifications of the request layer. The first four are posted in-process
// (platform::NotificationCenter::defaultCenter()) with the posting manager
// as object (see notificationObject()) and no user info.
inline const QString QVAPIMaintenanceNotification = QStringLiteral("QVAPIMaintenanceNotification");
inline const QString QVAPIRecoverNotification = QStringLiteral("QVAPIRecoverNotification");
inline const QString QVAPISingleAccountMaintenanceNotification =
    QStringLiteral("QVAPISingleAccountMaintenanceNotification");
inline const QString QVAPIDisabledNotification = QStringLiteral("QVAPIDisabledNotification");
// Posted in-process like the four above when the server's certificate is
// refused as untrusted, and when a server answers again after that.
inline const QString QVAPIServerUntrustedNotification = QStringLiteral("QVAPIServerUntrustedNotification");
inline const QString QVAPIServerTrustedNotification = QStringLiteral("QVAPIServerTrustedNotification");
// Observed by the sync client and the backup service; nothing posts it.
inline const QString QVAPIGatewayTimeOutNotification = QStringLiteral("QVAPIGatewayTimeOutNotification");
// Observed by the sync client; nothing posts it.
inline const QString QVNetowrkManagerReachabilityChangedNotification =
    QStringLiteral("QVNetowrkManagerReachabilityChangedNotification");
inline const QString QVNetowrkManagerIsReachableKey = QStringLiteral("QVNetowrkManagerIsReachableKey");
// kQVSpaceLimitStatusChangedNotification (interfaces/Notifications.h) is
// distributed to every process of the user when chunk uploads start or stop
// being refused for lack of storage space.

// The request manager through which the file-space server talks to the
// service's API. It is the delegate of its own operations: it answers their
// retry question with the service's retry policy, keeps the service's
// maintenance and storage-space-limit states and announces their changes,
// and hands every other callback on to the delegate its user set (the real
// delegate, not owned), except the two completion callbacks, which stop here.
//
// Retry pauses are taken on the clock, on the operation's thread;
// cancelActiveConnections() ends them at once and the request is not
// repeated. Maintenance answers are repeated every maintenanceRetryInterval
// (60 s) until the service answers otherwise or the request is cancelled; a
// lost connection is repeated once and a chunk upload's 500 at most
// kChunkServerErrorRetryLimit times, after pauses that start at a few
// seconds and double. The chunk that ends a file is never repeated here: its
// uploader first asks the server whether it arrived.
class QVQuarnAPIRequestManager : public QVNetworkJSONRequestManager,
                                 public QVNetworkRequestManagerDelegate {
public:
    static constexpr double kDefaultMaintenanceRetryInterval = 60;
    // Asks of a chunk upload answered 500 after which the 500 is let through.
    static constexpr int kChunkServerErrorRetryLimit = 5;

    QVQuarnAPIRequestManager();
    QVQuarnAPIRequestManager(const QString& host, std::optional<int> port);
    ~QVQuarnAPIRequestManager() override;

    // A fresh manager with the connection settings and the real delegate;
    // maintenance off, interval 60 s.
    std::unique_ptr<QVNetworkRequestManager> copy() const override;

    // Stores the real delegate; the operations keep reporting to this manager.
    void setDelegate(QVNetworkRequestManagerDelegate* delegate) override;

    void requestDidFailWithResponse(const QVNetworkRequestPtr& request,
                                    const QVNetworkResponsePtr& response) override;
    void requestDidFinishLoadingResponse(const QVNetworkRequestPtr& request,
                                         const QVNetworkResponsePtr& response) override;
    void requestDidReceiveData(const QVNetworkRequestPtr& request, const QByteArray& data,
                               const QVNetworkResponsePtr& response, bool& shouldStore,
                               bool& shouldCancel) override;
    void requestDidReceiveResponse(const QVNetworkRequestPtr& request,
                                   const QVNetworkResponsePtr& response) override;
    void requestDidSendBodyData(const QVNetworkRequestPtr& request, qint64 bytesWritten,
                                qint64 totalBytesWritten, qint64 totalBytesExpectedToWrite,
                                float ratio) override;
    // The retry policy.
    bool requestShouldRescheduleForResponse(const QVNetworkRequestPtr& request,
                                            const QVNetworkResponsePtr& response) override;

    // Pauses the calling thread on the manager's clock; false when the
    // cancellation cut the pause short.
    bool wait(double seconds, const QVCancellation& cancellation);

    bool isMaintenance() const { return m_isMaintenance.load(); }
    bool debugLog() const { return m_debugLog; }
    double maintenanceRetryInterval() const { return m_maintenanceRetryInterval.load(); }
    void setMaintenanceRetryInterval(double seconds) { m_maintenanceRetryInterval.store(seconds); }

    // The object of this manager's in-process notifications.
    QVariant notificationObject() const;

private:
    std::optional<bool> answerTransportFailure(QVNetworkRequest& request, const QVNetworkResponse& response,
                                               int attempt);
    std::optional<bool> answerChunkUpload(QVNetworkRequest& request, const QVNetworkResponse& response,
                                          int attempt);
    bool answerErrorStatus(QVNetworkRequest& request, const QVNetworkResponse& response, int attempt);
    void recoverFromMaintenance();
    bool sleepBeforeRetry(const QVNetworkRequest& request);
    // A pause that grows with the attempt: a lost connection or a server fault.
    bool backOffBeforeRetry(const QVNetworkRequest& request, int attempt);
    void post(const QString& name) const;
    void changeSpaceLimit(bool spaceLimit);
    // Announces a change between a refused certificate and an answer of the server.
    void noteServerTrust(const QVNetworkResponse& response);

    std::atomic<double> m_maintenanceRetryInterval{kDefaultMaintenanceRetryInterval};
    std::atomic<bool> m_isMaintenance{false};
    std::atomic<bool> m_spaceLimit{false};
    std::atomic<bool> m_serverUntrusted{false};
    std::atomic<QVNetworkRequestManagerDelegate*> m_realDelegate{nullptr};
    const bool m_debugLog = false;
};
