/*
 * Finds the credentials, address and request parameters of a background service: first in memory,
 * then in the settings, the keychain or a token request, keeping what it finds. The mutex covers
 * only the values in memory and is released before the slower sources are used, so two threads may
 * do the same lookup and the later one stores its result. It is not recursive, so a derived class
 * must not hold it while calling these methods. A missing user name or password leads to
 * askForSignIn(), where a flag in the settings limits how often the user is asked.
 */
#include "core/config/ServiceConfig.h"

#include "core/util/FileUtilities.h"
#include "core/util/SettingsValues.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/log/Log.h"

using namespace settingsvalues;

ServiceConfig::Dependencies ServiceConfig::systemDependencies(double tokenTimeoutSeconds)
{
    Dependencies made;
    made.readPassword = servicecredentials::readKeychainPassword;
    // The time-out is captured by value because the function outlives this call.
    made.requestAccountInfo = [tokenTimeoutSeconds](const QUrl& apiUrl, const QVariantMap& fields,
                                                    const QString& userAgent) {
        return servicecredentials::postAccountInfo(apiUrl, fields, userAgent, tokenTimeoutSeconds);
    };
    made.postNotification = [](const QString& name) {
        if (const platform::Error error = platform::DistributedNotificationCenter::defaultCenter().postNotification(name))
            QV_LOG("%s could not be posted: %s", qPrintable(name), qPrintable(error.description()));
    };
    return made;
}

ServiceConfig::ServiceConfig(Profile profile, Dependencies dependencies)
    : m_profile(std::move(profile)), m_dependencies(std::move(dependencies)), m_domain(platform::kQuarnDomain)
{
}

// Assigns all three fields whatever the dictionary holds, so a value that stringOf() does not find
// clears the one held before. The password and the address stay as they were.
void ServiceConfig::takeAccount(const QVariantMap& domain)
{
    const QVariantMap account = domain.value(kAccountInfoKey).toMap();
    QMutexLocker lock(&m_mutex);
    m_credentials.authToken = stringOf(account.value(kTokenKey));
    m_credentials.username = stringOf(account.value(kUsernameKey));
    m_credentials.uuid = stringOf(account.value(servicecredentials::kUuidKey));
}

void ServiceConfig::loadDomain(const std::function<void(QVariantMap& domain, bool existed)>& apply)
{
    // Read before the update, which may itself create the domain.
    const bool existed = m_domain.exists();
    QVariantMap seen;
    platform::Error error;
    const bool written = m_domain.update(
        [&](QVariantMap& domain) {
            // Copied before apply() runs, so the credentials taken afterwards are those the file
            // held, not what apply() made of them.
            seen = domain;
            apply(domain, existed);
        },
        &error);
    if (!written)
        QV_LOG("The settings could not be written: %s", qPrintable(error.description()));
    takeAccount(seen);
}

void ServiceConfig::saveSubDictionary(const std::function<void(QVariantMap& sub)>& writeOwnedKeys)
{
    if (!m_domain.exists())
        return;
    platform::Error error;
    const bool written = m_domain.update(
        [&](QVariantMap& domain) {
            QVariantMap sub = domain.value(m_profile.subDictionaryKey).toMap();
            writeOwnedKeys(sub);
            // toMap() gave a copy, so the changed sub-dictionary has to be put back. Keys that
            // writeOwnedKeys leaves alone are kept.
            domain.insert(m_profile.subDictionaryKey, sub);
        },
        &error);
    if (!written)
        QV_LOG("The settings could not be saved: %s", qPrintable(error.description()));
}

std::optional<QString> ServiceConfig::storedUsername() const
{
    QMutexLocker lock(&m_mutex);
    return m_credentials.username;
}

std::optional<QString> ServiceConfig::storedAuthToken() const
{
    QMutexLocker lock(&m_mutex);
    return m_credentials.authToken;
}

std::optional<QString> ServiceConfig::storedUuid() const
{
    QMutexLocker lock(&m_mutex);
    return m_credentials.uuid;
}

// Checked and cleared in one change of the file, so that two processes ask once.
void ServiceConfig::askForSignIn(const std::optional<QString>& message)
{
    if (!message)
        return;
    bool gateClosed = false;
    if (m_domain.exists()) {
        m_domain.update([&](QVariantMap& domain) {
            const QVariant gate = domain.value(kReAuthKey);
            // Only a numeric value that is false closes the gate. A missing value or one of
            // another type leaves it open, so this call writes false and goes on to post, and the
            // next call stops here.
            gateClosed = isNumber(gate) && !gate.toBool();
            if (!gateClosed)
                domain.insert(kReAuthKey, false);
        });
    }
    if (gateClosed)
        return;
    QV_LOG("%s", qPrintable(*message));
    // Calling an empty std::function throws, so a configuration without this dependency only logs.
    if (m_dependencies.postNotification)
        m_dependencies.postNotification(kReAuthenticationNotification);
}

// The member pointer lets user name, token and device id share one path. A value that is not found
// is not remembered, so the next call looks in the settings again and can pick up a sign-in made
// meanwhile.
std::optional<QString> ServiceConfig::accountCredential(std::optional<QString> Credentials::*field, const QString& key)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_credentials.*field)
            return m_credentials.*field;
    }
    const std::optional<QString> stored = stringOf(m_domain.subDictionary(kAccountInfoKey).value(key));
    if (!stored)
        return std::nullopt;
    QMutexLocker lock(&m_mutex);
    m_credentials.*field = stored;
    return stored;
}

std::optional<QString> ServiceConfig::username()
{
    const std::optional<QString> name = accountCredential(&Credentials::username, kUsernameKey);
    if (!name)
        askForSignIn(m_profile.missingUsernameMessage);
    return name;
}

std::optional<QString> ServiceConfig::password()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_credentials.password)
            return m_credentials.password;
    }
    // Without a user name the sign-in has been asked for already.
    const std::optional<QString> account = username();
    if (!account)
        return std::nullopt;
    QString stored;
    const platform::Error error =
        m_dependencies.readPassword ? m_dependencies.readPassword(*account, &stored) : platform::Error();
    if (error)
        QV_LOG("The keychain gave no password: %s", qPrintable(error.description()));
    // An empty password counts as none, also when no readPassword is set and stored was never
    // filled. Nothing is cached then, so the next call tries the keychain again.
    if (error || stored.isEmpty()) {
        askForSignIn(m_profile.missingPasswordMessage);
        return std::nullopt;
    }
    QMutexLocker lock(&m_mutex);
    m_credentials.password = stored;
    return stored;
}

void ServiceConfig::setPasswd(const QString& password)
{
    QMutexLocker lock(&m_mutex);
    // Without the profile's flag an empty string is held as a value, and password() returns it
    // without turning to the keychain.
    const bool none = password.isEmpty() && m_profile.emptyPasswordIsNone;
    m_credentials.password = none ? std::nullopt : std::optional<QString>(password);
}

// Falls back to a request with the client secret and whichever of user name and password can be
// had; looking for them may ask for a sign-in. A token received is held in memory only, not
// written to the settings, and after a failed request the next call tries again.
std::optional<QString> ServiceConfig::authToken()
{
    if (const std::optional<QString> held = accountCredential(&Credentials::authToken, kTokenKey))
        return held;
    if (!m_dependencies.requestAccountInfo)
        return std::nullopt;
    QVariantMap fields{{QStringLiteral("secret"), clientSecret()}};
    if (const auto name = username())
        fields.insert(QStringLiteral("username"), *name);
    if (const auto secret = password())
        fields.insert(QStringLiteral("password"), *secret);
    const std::optional<QVariantMap> answer =
        m_dependencies.requestAccountInfo(tokenRequestUrl(), fields, tokenRequestUserAgent());
    const std::optional<QString> token =
        answer ? stringOf(answer->value(QStringLiteral("authentication_token"))) : std::nullopt;
    if (token) {
        QMutexLocker lock(&m_mutex);
        m_credentials.authToken = token;
    }
    return token;
}

QVariantMap ServiceConfig::parametersWithObjectsAndKeys(const QVariantMap& parameters)
{
    // The sources are functions rather than values so that the user name and password are looked
    // up only if no token is found. They capture this and are used only during the call.
    const servicecredentials::CredentialSource source{[this] { return authToken(); }, [this] { return username(); },
                                                      [this] { return password(); }, [this] { return uuid(); }};
    return servicecredentials::requestParameters(parameters, source, clientSecret(), m_profile.serviceType);
}

QString ServiceConfig::uuid()
{
    if (const std::optional<QString> stored = accountCredential(&Credentials::uuid, servicecredentials::kUuidKey))
        return *stored;
    // The machine's own id stands in when the account has none. It is held in memory but not
    // stored, and takeAccount() overwrites it.
    const QString machine = stringWithCurrentHostUUID();
    QMutexLocker lock(&m_mutex);
    m_credentials.uuid = machine;
    return machine;
}

QString ServiceConfig::clientSecret() const
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_clientSecret)
            return *m_clientSecret;
    }
    const QString secret = servicecredentials::clientSecret(m_domain);
    QMutexLocker lock(&m_mutex);
    // The built-in default is cached in the same way, so a secret set later is seen only after the
    // cache has been cleared.
    m_clientSecret = secret;
    return secret;
}

void ServiceConfig::forgetClientSecret()
{
    QMutexLocker lock(&m_mutex);
    m_clientSecret.reset();
}

void ServiceConfig::clearCachedApiUrl()
{
    QMutexLocker lock(&m_mutex);
    // Address and port go together: portOf() prefers the cached port, and would otherwise return
    // the old one for a new address.
    m_credentials.apiUrlString.reset();
    m_credentials.apiPort.reset();
    m_clientSecret.reset();
}

std::optional<QString> ServiceConfig::storedApiUrlString()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_credentials.apiUrlString)
            return m_credentials.apiUrlString;
    }
    const QVariant sub = m_domain.value(m_profile.subDictionaryKey);
    // A sub-dictionary without the address key gives nothing; the top-level address is read only
    // when there is no sub-dictionary at all.
    const std::optional<QString> stored =
        isMap(sub) ? stringOf(sub.toMap().value(m_profile.serviceUrlKey)) : stringOf(m_domain.value(kVaskApiUrlKey));
    if (stored) {
        QMutexLocker lock(&m_mutex);
        m_credentials.apiUrlString = stored;
    }
    return stored;
}

quint16 ServiceConfig::portOf(const QString& address)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_credentials.apiPort)
            return *m_credentials.apiPort;
    }
    const int port = QUrl(address).port();
    // QUrl::port() gives -1 when the address names no port. The default is returned without being
    // cached, so it cannot hide a port that a later address names.
    if (port < 0)
        return kDefaultAPIPort;
    QMutexLocker lock(&m_mutex);
    m_credentials.apiPort = quint16(port);
    return quint16(port);
}

QUrl ServiceConfig::urlWithPort(const QString& address, bool appendPort)
{
    const QUrl parsed(address);
    if ((parsed.isValid() && parsed.port() >= 0) || !appendPort)
        return parsed;
    return QUrl(QStringLiteral("%1:%2").arg(address).arg(portOf(address)));
}
