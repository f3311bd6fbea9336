#pragma once

#include "app/coordinator/QVShareNeoFunctions.h"
#include "app/coordinator/QVSharedNeoData.h"

#include "core/net/QVNetworkJSONRequestManager.h"
#include "core/net/QVNetworkRequestManager.h"

#include <QMutex>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <optional>

class QVNetworkRequestManagerDelegate;
class QVNetworkTransport;

// The four request managers of the account calls and the credentials every
// account request carries.
//
// Hosts: the account API from the shared data's InfoApiUrl, the status host
// and the device-presence host from their settings (with the service's
// addresses as defaults). Every manager speaks HTTPS with verified peers: a
// "UseSSL" of false or an "http://" address does not turn TLS off. The port
// is the address's own, else 443. A host that is missing leaves its managers
// absent, and the requests that need them are not sent.
//
// Managers are handed out as shared pointers, so a request in flight keeps
// its manager while setupAccountApiManagers() replaces it. Thread-safe.
class QVAccountApiManagers {
public:
    using PasswordReader = QVShareNeoFunctions::PasswordReader;

    static constexpr int kHttpsPort = 443;
    static inline const QString kHttpsScheme = QStringLiteral("https");
    static inline const QString kSecretKey = QStringLiteral("secret");
    static inline const QString kUsernameKey = QStringLiteral("username");
    static inline const QString kPasswordKey = QStringLiteral("password");
    static inline const QString kTokenKey = QStringLiteral("auth_token");
    static inline const QString kUuidKey = QStringLiteral("uuid");

    // Where a manager connects.
    struct Endpoint {
        QString host;
        int port = kHttpsPort;
    };

    QVAccountApiManagers(QVSharedNeoData& data, PasswordReader readPassword,
                         std::shared_ptr<QVNetworkTransport> transport,
                         QVNetworkRequestManagerDelegate* delegate);

    // The account managers, then the status and device-presence managers.
    void setupApiManagers();
    // The form and JSON managers of the account API, made anew with the
    // address and user name of the moment.
    void setupAccountApiManagers();

    std::shared_ptr<QVNetworkRequestManager> apiManager() const;
    std::shared_ptr<QVNetworkJSONRequestManager> apiJsonManager() const;
    std::shared_ptr<QVNetworkJSONRequestManager> apiStatusJsonManager() const;
    std::shared_ptr<QVNetworkJSONRequestManager> apiDPresenceJsonManager() const;

    // "secret", "username" and "uuid", and the token the service handed out
    // at the last sign-in or account-information answer as "auth_token";
    // without a token the password of this user's keychain item as
    // "password" (empty when there is none).
    QVariantMap credentialParameters() const;
    // The password of this user's keychain item; none when there is none.
    std::optional<QString> keychainPassword() const;
    static QString clientSecret();
    // The application's version, " - " and the user name; empty without a user name.
    QString userAgent() const;

    // The port and scheme rule: the address's host and its own port, else 443.
    static std::optional<Endpoint> endpointOf(const QUrl& address);
    // The status and device-presence addresses from the settings.
    static QUrl statusUrl();
    static QUrl devicePresenceUrl();

private:
    QVSharedNeoData& m_data;
    PasswordReader m_readPassword;
    std::shared_ptr<QVNetworkTransport> m_transport;
    QVNetworkRequestManagerDelegate* m_delegate;

    mutable QMutex m_mutex;
    std::shared_ptr<QVNetworkRequestManager> m_apiManager;
    std::shared_ptr<QVNetworkJSONRequestManager> m_apiJsonManager;
    std::shared_ptr<QVNetworkJSONRequestManager> m_apiStatusJsonManager;
    std::shared_ptr<QVNetworkJSONRequestManager> m_apiDPresenceJsonManager;
};
