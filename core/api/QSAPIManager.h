#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QThreadPool>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <memory>

// Keys of the user info of QSAPIManagerResponseNotification.
inline const QString QSAPIManagerResponseObjectKey = QStringLiteral("QSAPIManagerResponseObjectKey");
inline const QString QSAPIManagerMethodKey = QStringLiteral("QSAPIManagerMethodKey");

// A built request: what the client would send for one method call.
struct QSAPIRequest {
    QUrl url;
    QByteArray httpMethod;
    QList<QPair<QByteArray, QByteArray>> headers;  // in the order they are set
    QByteArray body;                               // empty for GET
    int timeoutSeconds = 0;

    QByteArray header(const QByteArray& name) const;
};

// The older client of the service API that calls methods by name: method m
// goes to <base URL>/<apiPath>/<methodPrefix>m as a form POST (or a GET with
// the parameters as the query) and its answer is JSON. The synchronous form
// returns the decoded answer; the asynchronous form runs on the client's own
// worker threads and announces the outcome with the notification signals,
// emitted on the worker thread (receivers elsewhere get them queued).
// TLS peers and host names are always verified.
class QSAPIManager : public QObject {
    Q_OBJECT
public:
    static inline const QString kDefaultAPIPath = QStringLiteral("api/1");
    static inline const QString kDefaultMethodPrefix = QStringLiteral("quarnsync_");
    static constexpr int kRequestTimeoutSeconds = 300;

    explicit QSAPIManager(QObject* parent = nullptr);
    explicit QSAPIManager(const QUrl& baseAPIURL, QObject* parent = nullptr);
    QSAPIManager(const QUrl& baseAPIURL, const QString& apiPath, const QString& methodPrefix,
                 QObject* parent = nullptr);
    // Cancels every active request and waits for the workers to end.
    ~QSAPIManager() override;

    // Whether the base URL's host can be resolved now (a one-off check).
    bool isReachable() const;

    QSAPIRequest requestWithMethod(const QString& method, const QVariantMap& params) const;
    // Asynchronous form: the outcome arrives as a notification signal.
    void sendRequest(const QString& method, const QVariantMap& params);
    // Synchronous form: the decoded JSON answer, or an invalid QVariant when
    // there is no answer or it does not decode. Sets statusCode().
    QVariant sendSynchronousRequest(const QString& method, const QVariantMap& params);
    // Cancels every request in flight; cancelled requests post nothing.
    void cancelAllActiveConnections();

    // The body read as ASCII JSON; invalid when not ASCII or not JSON.
    static QVariant decodeResponseData(const QByteArray& data);

    qint64 statusCode() const { return m_statusCode.load(); }
    QUrl baseAPIURL() const { return m_baseAPIURL; }
    QString apiPath() const { return m_apiPath; }
    QString methodPrefix() const { return m_methodPrefix; }
    QString userAgent() const;
    void setUserAgent(const QString& userAgent);
    QString HTTPMethod() const;
    void setHTTPMethod(const QString& method);
    QString contentType() const;
    void setContentType(const QString& contentType);

signals:
    // userInfo: QSAPIManagerResponseObjectKey and QSAPIManagerMethodKey, both
    // absent when the answer did not decode.
    void QSAPIManagerResponseNotification(const QVariantMap& userInfo);
    void QSAPIManagerConnectionFailureNotification();

private:
    using CancelFlag = std::shared_ptr<std::atomic_bool>;

    void performAsynchronousRequest(quint64 requestId, const QString& method,
                                    const QSAPIRequest& request, const CancelFlag& cancelled);
    bool finishActiveRequest(quint64 requestId);

    const QUrl m_baseAPIURL;
    const QString m_apiPath;
    const QString m_methodPrefix;
    mutable QMutex m_lock;  // guards the settings and the active-requests table
    QString m_userAgent;
    QString m_HTTPMethod = QStringLiteral("POST");
    QString m_contentType = QStringLiteral("application/x-www-form-urlencoded");
    std::atomic<qint64> m_statusCode{0};
    QHash<quint64, CancelFlag> m_activeRequests;
    quint64 m_nextRequestId = 1;
    QThreadPool m_workers;
};
