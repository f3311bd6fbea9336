#pragma once

#include "core/server/QSSServer.h"
#include "interfaces/Notifications.h"
#include "interfaces/SettingsContract.h"
#include "platform/error/Error.h"
#include "platform/settings/SettingsDomain.h"
#include "core/config/ServiceCredentials.h"

#include <QMutex>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

// What every background service's configuration shares: the account's
// credentials, the request parameters, the device identifier, the service
// address and the locked read-modify-write of the main application's settings
// domain. Each service derives its own configuration from it, keeping its own
// sub-dictionary, keys, defaults and user agent.
//
// Credentials: the token and user name come from the account dictionary
// "QuarnVask Account Info" (read, never written), the password from
// setPasswd() or else from the keychain item of the account (never from a
// settings file), the client secret from a setting with a build-time default.
// None of them is ever written to a log. A service that may ask for a new
// sign-in does so once ("kQuarnReAuthentication"), until the main application
// sets the top-level "Quarn ReAuth" back to true.
//
// Thread-safe: every function may be called from any thread.
class ServiceConfig : public QSSRemoteServerParametersDelegate {
public:
    // What the configuration reaches outside the settings file; tests give fakes.
    struct Dependencies {
        // The keychain item of the account (service kKeychainService).
        std::function<platform::Error(const QString& account, QString* password)> readPassword;
        // POSTs the form to "api/1/client_account_info"; the reply dictionary
        // when the status is 200, nothing otherwise.
        std::function<std::optional<QVariantMap>(const QUrl& apiUrl, const QVariantMap& fields,
                                                 const QString& userAgent)>
            requestAccountInfo;
        // Posts a distributed notification without object or user information.
        std::function<void(const QString& name)> postNotification;
    };

    // What tells one service's configuration from another's.
    struct Profile {
        QString subDictionaryKey;
        // The sub-dictionary's key of the service address.
        QString serviceUrlKey;
        QString serviceType;
        // Where nothing is said, the service never asks for a new sign-in.
        std::optional<QString> missingUsernameMessage;
        std::optional<QString> missingPasswordMessage;
        // Whether setPasswd("") means "none, read the keychain again" rather than an empty password.
        bool emptyPasswordIsNone = false;
    };

    static inline const QString kAccountInfoKey = servicecredentials::kAccountInfoKey;
    static inline const QString kUsernameKey = servicecredentials::kUsernameKey;
    static inline const QString kTokenKey = servicecredentials::kTokenKey;
    static inline const QString kReAuthKey = settingscontract::kReAuthKey;
    static inline const QString kReAuthenticationNotification = sharednotifications::kReAuthentication;
    static inline const QString kClientSecretKey = servicecredentials::kClientSecretKey;
    static inline const QString kKeychainService = servicecredentials::kKeychainService;
    static inline const QString kBuildNumberKey = settingscontract::kBuildNumberKey;
    static inline const QString kDebugLogKey = settingscontract::kDebugLogKey;
    static inline const QString kVaskApiUrlKey = settingscontract::kApiUrlKey;
    static constexpr quint16 kDefaultAPIPort = 443;

    // The keychain, the token request with `tokenTimeoutSeconds` and the
    // distributed notifications of this machine.
    static Dependencies systemDependencies(double tokenTimeoutSeconds);

    ServiceConfig(const ServiceConfig&) = delete;
    ServiceConfig& operator=(const ServiceConfig&) = delete;

    // QSSRemoteServerParametersDelegate
    QString serviceType() override { return m_profile.serviceType; }
    // The token when one can be had, and only without one the user name and
    // password; then "secret", "uuid" and "service".
    QVariantMap parametersWithObjectsAndKeys(const QVariantMap& parameters) override;

    std::optional<QString> username();
    std::optional<QString> password();
    void setPasswd(const QString& password);
    std::optional<QString> authToken();
    QString uuid();
    // Never logged. Every request carries it: read from the settings once,
    // and again after clearCachedApiUrl() or the service's reload.
    QString clientSecret() const;
    // Forgets the address, port and client secret read so far, so the next
    // read sees the settings.
    void clearCachedApiUrl();

    // As loaded or fetched so far, without fetching or asking.
    std::optional<QString> storedUsername() const;
    std::optional<QString> storedAuthToken() const;
    std::optional<QString> storedUuid() const;

protected:
    ServiceConfig(Profile profile, Dependencies dependencies);
    ~ServiceConfig() override = default;

    // Where the token request goes, and the user agent it names.
    virtual QUrl tokenRequestUrl() = 0;
    virtual QString tokenRequestUserAgent() = 0;

    // The address of the settings: the sub-dictionary's, or the top-level
    // "VaskAPIURL" when there is no sub-dictionary.
    std::optional<QString> storedApiUrlString();
    // The port of `address`, else the default secure port.
    quint16 portOf(const QString& address);
    // `address` with the port appended when it names none.
    QUrl urlWithPort(const QString& address, bool appendPort);

    // One locked read-modify-write of the domain that also (re)reads the
    // account's credentials; `existed` tells whether the domain was there before.
    void loadDomain(const std::function<void(QVariantMap& domain, bool existed)>& apply);
    // Writes the keys the service owns into its sub-dictionary, making a new
    // one where it is missing or damaged, so that a save never drops them.
    void saveSubDictionary(const std::function<void(QVariantMap& sub)>& writeOwnedKeys);
    // The credentials of the account dictionary of `domain`, as this process holds them from now on.
    void takeAccount(const QVariantMap& domain);

    const platform::SettingsDomain& domain() const { return m_domain; }
    platform::SettingsDomain& domain() { return m_domain; }
    const Profile& profile() const { return m_profile; }
    // Guards the derived configuration's fields as well.
    QMutex& mutex() const { return m_mutex; }
    // The next clientSecret() reads the settings again.
    void forgetClientSecret();

private:
    struct Credentials {
        std::optional<QString> username, password, uuid, authToken, apiUrlString;
        std::optional<quint16> apiPort;
    };

    // The credential from memory or the account dictionary.
    std::optional<QString> accountCredential(std::optional<QString> Credentials::*field, const QString& key);
    void askForSignIn(const std::optional<QString>& message);

    Profile m_profile;
    Dependencies m_dependencies;
    platform::SettingsDomain m_domain;
    mutable QMutex m_mutex;
    Credentials m_credentials;   // guarded by m_mutex
    mutable std::optional<QString> m_clientSecret;   // guarded by m_mutex
};
