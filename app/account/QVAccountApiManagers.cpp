/*
 * Keeps the request managers pointed at the current addresses and puts together the credentials
 * for account requests. Setup reads addresses and user agent first, then makes, re-aims or drops
 * each manager under the mutex; the getters copy the shared pointers under the same mutex. The
 * account address comes from the shared data, the other two from settings with defaults set by the
 * build. Credentials are read afresh on each call, so a new token or password counts from the next
 * request on.
 */
#include "app/account/QVAccountApiManagers.h"

#include "app/account/QVAccountSettings.h"

#include "core/util/SettingsValues.h"
#include "platform/log/Log.h"

#ifndef QV_DEFAULT_CLIENT_SECRET
#error "QV_DEFAULT_CLIENT_SECRET must be set by the build"
#endif
#ifndef QV_DEFAULT_STATUS_URL
#error "QV_DEFAULT_STATUS_URL must be set by the build"
#endif
#ifndef QV_DEFAULT_DEVICE_PRESENCE_URL
#error "QV_DEFAULT_DEVICE_PRESENCE_URL must be set by the build"
#endif

using namespace settingsvalues;

namespace {

const QString kDefaultClientSecret = QStringLiteral(QV_DEFAULT_CLIENT_SECRET);
const QString kDefaultStatusUrl = QStringLiteral(QV_DEFAULT_STATUS_URL);
const QString kDefaultDevicePresenceUrl = QStringLiteral(QV_DEFAULT_DEVICE_PRESENCE_URL);
const QString kAgentSeparator = QStringLiteral(" - ");

QUrl urlSetting(const QString& key, const QString& fallback)
{
    // A value that is missing, empty or not text gives the fallback. Other text is taken as it is;
    // an unusable address is turned away later by endpointOf().
    const std::optional<QString> text = stringOf(accountsettings::domain().value(key));
    return QUrl(text && !text->isEmpty() ? *text : fallback);
}

// Points an existing manager at the endpoint, or makes one.
template <class Manager>
void aim(std::shared_ptr<Manager>& manager, const std::optional<QVAccountApiManagers::Endpoint>& endpoint,
         const QString& agent, const std::shared_ptr<QVNetworkTransport>& transport,
         QVNetworkRequestManagerDelegate* delegate)
{
    if (!endpoint) {
        // Gives up only this reference: a caller that already fetched the manager keeps it alive
        // until it lets go.
        manager.reset();
        return;
    }
    // Kept when it exists: replacing it would cancel the requests it is running.
    if (!manager) {
        manager = std::make_shared<Manager>(endpoint->host, endpoint->port);
        if (transport)
            manager->setTransport(transport);
        // Transport and delegate are set only on a new manager, as they stay the same for the life
        // of this object. Host, port and user agent can change between setups and are renewed on a
        // kept manager too.
        manager->setDelegate(delegate);
    } else {
        manager->setHost(endpoint->host);
        manager->setPort(endpoint->port);
    }
    manager->setUseSSL(true);
    manager->setUserAgent(agent);
}

} // namespace

QVAccountApiManagers::QVAccountApiManagers(QVSharedNeoData& data, PasswordReader readPassword,
                                           std::shared_ptr<QVNetworkTransport> transport,
                                           QVNetworkRequestManagerDelegate* delegate)
    : m_data(data), m_readPassword(std::move(readPassword)), m_transport(std::move(transport)), m_delegate(delegate)
{
}

void QVAccountApiManagers::setupApiManagers()
{
    // Must run before the lock below is taken: it locks the same mutex itself, and a QMutex cannot
    // be locked twice by one thread.
    setupAccountApiManagers();
    const QString agent = userAgent();
    QMutexLocker lock(&m_mutex);
    aim(m_apiStatusJsonManager, endpointOf(statusUrl()), agent, m_transport, m_delegate);
    aim(m_apiDPresenceJsonManager, endpointOf(devicePresenceUrl()), agent, m_transport, m_delegate);
}

void QVAccountApiManagers::setupAccountApiManagers()
{
    const QUrl address = m_data.InfoApiUrl();
    const std::optional<Endpoint> endpoint = endpointOf(address);
    // Neither the setting nor the scheme changes the connection; they only cause the log line, as
    // aim() turns SSL on in both cases.
    if (!boolOr(accountsettings::domain().value(accountsettings::kUseSSLKey), true) || address.scheme() == u"http")
        QV_LOG("The service API is reached over HTTPS only");
    const QString agent = userAgent();
    QMutexLocker lock(&m_mutex);
    aim(m_apiManager, endpoint, agent, m_transport, m_delegate);
    aim(m_apiJsonManager, endpoint, agent, m_transport, m_delegate);
}

std::shared_ptr<QVNetworkRequestManager> QVAccountApiManagers::apiManager() const
{
    QMutexLocker lock(&m_mutex);
    return m_apiManager;
}

std::shared_ptr<QVNetworkJSONRequestManager> QVAccountApiManagers::apiJsonManager() const
{
    QMutexLocker lock(&m_mutex);
    return m_apiJsonManager;
}

std::shared_ptr<QVNetworkJSONRequestManager> QVAccountApiManagers::apiStatusJsonManager() const
{
    QMutexLocker lock(&m_mutex);
    return m_apiStatusJsonManager;
}

std::shared_ptr<QVNetworkJSONRequestManager> QVAccountApiManagers::apiDPresenceJsonManager() const
{
    QMutexLocker lock(&m_mutex);
    return m_apiDPresenceJsonManager;
}

QVariantMap QVAccountApiManagers::credentialParameters() const
{
    const QVariantMap info = m_data.accountInfo();
    // Missing account values become empty strings, so these three keys are present in every
    // request.
    QVariantMap parameters{
        {kSecretKey, clientSecret()},
        {kUsernameKey, stringOf(info.value(QVShareNeoFunctions::kUsernameKey)).value_or(QString())},
        {kUuidKey, stringOf(info.value(QVShareNeoFunctions::kUuidKey)).value_or(QString())},
    };
    const QString token = stringOf(info.value(QVShareNeoFunctions::kTokenKey)).value_or(QString());
    // Token and password exclude each other, and the keychain is read only when there is no token.
    if (!token.isEmpty())
        parameters.insert(kTokenKey, token);
    else
        parameters.insert(kPasswordKey, keychainPassword().value_or(QString()));
    return parameters;
}

std::optional<QString> QVAccountApiManagers::keychainPassword() const
{
    const std::optional<QString> user = stringOf(m_data.accountInfo().value(QVShareNeoFunctions::kUsernameKey));
    if (!user || user->isEmpty() || !m_readPassword)
        return std::nullopt;
    QString password;
    // A result that tests true means the read failed, and whatever is in the password is then
    // ignored. A successful read of an empty password still returns a value.
    if (m_readPassword(*user, &password))
        return std::nullopt;
    return password;
}

QString QVAccountApiManagers::clientSecret()
{
    const std::optional<QString> configured = stringOf(accountsettings::domain().value(accountsettings::kClientSecretKey));
    // An empty setting counts as not set and gives the build's default.
    return configured && !configured->isEmpty() ? *configured : kDefaultClientSecret;
}

QString QVAccountApiManagers::userAgent() const
{
    const std::optional<QString> user = stringOf(m_data.accountInfo().value(QVShareNeoFunctions::kUsernameKey));
    if (!user)
        return QString();
    return m_data.vaskVersion() + kAgentSeparator + *user;
}

std::optional<QVAccountApiManagers::Endpoint> QVAccountApiManagers::endpointOf(const QUrl& address)
{
    // Text without a scheme, such as "host", parses as a path and has no host, so it gives no
    // endpoint and aim() drops the manager.
    if (!address.isValid() || address.host().isEmpty())
        return std::nullopt;
    return Endpoint{address.host(), address.port(kHttpsPort)};
}

QUrl QVAccountApiManagers::statusUrl() { return urlSetting(accountsettings::kStatusUrlKey, kDefaultStatusUrl); }

QUrl QVAccountApiManagers::devicePresenceUrl()
{
    return urlSetting(accountsettings::kDevicePresenceUrlKey, kDefaultDevicePresenceUrl);
}
