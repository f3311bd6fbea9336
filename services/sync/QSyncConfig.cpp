// Credentials, request parameters, the device identifier, the user agent and
// the service address of the sync service's configuration.
#include "services/sync/QSyncConfig.h"

#include "core/net/QVNetworkJSONRequestManager.h"
#include "core/util/FileUtilities.h"
#include "core/util/SettingsValues.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/keychain/Keychain.h"
#include "platform/log/Log.h"

using namespace settingsvalues;

namespace {

#ifndef QV_DEFAULT_CLIENT_SECRET
#error "QV_DEFAULT_CLIENT_SECRET must be set by the build"
#endif
#ifndef QV_VERSION
#error "QV_VERSION must be set by the build"
#endif
const QString kBuiltInClientSecret = QStringLiteral(QV_DEFAULT_CLIENT_SECRET);
const QString kTokenRequestPath = QStringLiteral("api/1/client_account_info");
const QString kFormContentType = QStringLiteral("application/x-www-form-urlencoded");
const QString kTokenReplyKey = QStringLiteral("authentication_token");
const QString kServiceUrlKey = QStringLiteral("qSyncVaskDUrl");
const QString kVaskApiUrlKey = QStringLiteral("VaskAPIURL");
constexpr qint64 kHttpOk = 200;

std::optional<QVariantMap> postTokenRequest(const QUrl& apiUrl, const QVariantMap& fields, const QString& userAgent)
{
    const int port = apiUrl.port();
    QVNetworkJSONRequestManager manager(apiUrl.host(), port >= 0 ? std::optional<int>(port) : std::nullopt);
    manager.setUseSSL(true);
    manager.setContentType(kFormContentType);
    manager.setUserAgent(userAgent);
    const QVariant answer = manager.synchronousPOSTWithRequestObject(fields, kTokenRequestPath);
    if (manager.statusCode() != kHttpOk)
        return std::nullopt;
    return answer.toMap();
}

} // namespace

QSyncConfig& QSyncConfig::shared()
{
    static QSyncConfig config;
    return config;
}

QSyncConfig::Dependencies QSyncConfig::defaultDependencies()
{
    Dependencies made;
    made.readPassword = [](const QString& account, QString* password) {
        return platform::Keychain().readPassword(kKeychainService, account, password);
    };
    made.requestAccountInfo = postTokenRequest;
    made.postNotification = [](const QString& name) {
        if (const platform::Error error = platform::DistributedNotificationCenter::defaultCenter().postNotification(name))
            QV_LOG("%s could not be posted: %s", qPrintable(name), qPrintable(error.description()));
    };
    return made;
}

QSyncConfig::QSyncConfig(Dependencies dependencies)
    : m_dependencies(std::move(dependencies)), m_domain(platform::kQuarnDomain)
{
    load();
}

QSyncConfig::Settings QSyncConfig::settings() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings;
}

void QSyncConfig::change(const std::function<void(Settings&)>& change)
{
    QMutexLocker lock(&m_mutex);
    change(m_settings);
}

void QSyncConfig::changeAndSave(const std::function<void(Settings&)>& change)
{
    QMutexLocker saving(&m_saveMutex);
    Settings changed;
    {
        QMutexLocker lock(&m_mutex);
        change(m_settings);
        changed = m_settings;
    }
    saveLocked(changed);
}

void QSyncConfig::save()
{
    QMutexLocker saving(&m_saveMutex);
    saveLocked(settings());
}

std::optional<QString> QSyncConfig::storedUsername() const
{
    QMutexLocker lock(&m_mutex);
    return m_credentials.username;
}

std::optional<QString> QSyncConfig::storedAuthToken() const
{
    QMutexLocker lock(&m_mutex);
    return m_credentials.authToken;
}

// Checked and cleared in one change of the file, so that two processes ask once.
void QSyncConfig::askForSignIn()
{
    bool gateClosed = false;
    if (m_domain.exists()) {
        m_domain.update([&](QVariantMap& domain) {
            const QVariant gate = domain.value(kReAuthKey);
            gateClosed = isNumber(gate) && !gate.toBool();
            if (!gateClosed)
                domain.insert(kReAuthKey, false);
        });
    }
    if (gateClosed)
        return;
    QV_LOG("No user name or password for the file space; asking for a new sign-in");
    if (m_dependencies.postNotification)
        m_dependencies.postNotification(kReAuthenticationNotification);
}

std::optional<QString> QSyncConfig::accountCredential(std::optional<QString> Credentials::*field, const QString& key)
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

std::optional<QString> QSyncConfig::username()
{
    const std::optional<QString> name = accountCredential(&Credentials::username, kUsernameKey);
    if (!name)
        askForSignIn();
    return name;
}

std::optional<QString> QSyncConfig::password()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_credentials.password)
            return m_credentials.password;
    }
    const std::optional<QString> account = username();
    if (!account)
        return std::nullopt;
    QString stored;
    const platform::Error error =
        m_dependencies.readPassword ? m_dependencies.readPassword(*account, &stored) : platform::Error();
    if (error)
        QV_LOG("The keychain gave no password: %s", qPrintable(error.description()));
    if (error || stored.isEmpty()) {
        askForSignIn();
        return std::nullopt;
    }
    QMutexLocker lock(&m_mutex);
    m_credentials.password = stored;
    return stored;
}

void QSyncConfig::setPasswd(const QString& password)
{
    QMutexLocker lock(&m_mutex);
    m_credentials.password = password.isEmpty() ? std::nullopt : std::optional<QString>(password);
}

std::optional<QString> QSyncConfig::authToken()
{
    if (const std::optional<QString> held = accountCredential(&Credentials::authToken, kTokenKey))
        return held;
    QVariantMap fields{{QStringLiteral("secret"), clientSecret()}};
    if (const auto name = username())
        fields.insert(QStringLiteral("username"), *name);
    if (const auto secret = password())
        fields.insert(QStringLiteral("password"), *secret);
    if (!m_dependencies.requestAccountInfo)
        return std::nullopt;
    const std::optional<QVariantMap> answer = m_dependencies.requestAccountInfo(apiURL(), fields, userAgent());
    if (!answer)
        return std::nullopt;
    const std::optional<QString> token = stringOf(answer->value(kTokenReplyKey));
    QMutexLocker lock(&m_mutex);
    m_credentials.authToken = token;
    return token;
}

QVariantMap QSyncConfig::parametersWithObjectsAndKeys(const QVariantMap& parameters)
{
    QVariantMap filled = parameters;
    if (const auto token = authToken()) {
        filled.insert(QStringLiteral("auth_token"), *token);
    } else {
        if (const auto name = username())
            filled.insert(QStringLiteral("username"), *name);
        if (const auto secret = password())
            filled.insert(QStringLiteral("password"), *secret);
    }
    filled.insert(QStringLiteral("secret"), clientSecret());
    filled.insert(QStringLiteral("uuid"), uuid());
    filled.insert(QStringLiteral("service"), kServiceType);
    return filled;
}

QString QSyncConfig::uuid()
{
    if (const std::optional<QString> stored = accountCredential(&Credentials::uuid, QStringLiteral("uuid")))
        return *stored;
    const QString machine = stringWithCurrentHostUUID();
    QMutexLocker lock(&m_mutex);
    m_credentials.uuid = machine;
    return machine;
}

QString QSyncConfig::userAgent() const
{
    // No user name: the agent travels in every request's headers and server logs.
    return QStringLiteral("qsync-xpc %1 - %2").arg(QStringLiteral(QV_VERSION), QString::number(settings().currentPlistVersion));
}

std::optional<QString> QSyncConfig::apiUrlString()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_credentials.apiUrlString)
            return m_credentials.apiUrlString;
    }
    const QVariant sub = m_domain.value(kSubDictionaryKey);
    const std::optional<QString> stored =
        isMap(sub) ? stringOf(sub.toMap().value(kServiceUrlKey)) : stringOf(m_domain.value(kVaskApiUrlKey));
    if (stored) {
        QMutexLocker lock(&m_mutex);
        m_credentials.apiUrlString = stored;
    }
    return stored;
}

quint64 QSyncConfig::apiPort()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_credentials.apiPort)
            return *m_credentials.apiPort;
    }
    const int port = QUrl(apiUrlString().value_or(QString())).port();
    if (port < 0)
        return kDefaultAPIPort;
    QMutexLocker lock(&m_mutex);
    m_credentials.apiPort = quint16(port);
    return quint64(port);
}

QUrl QSyncConfig::apiURL()
{
    const QString text = apiUrlString().value_or(QString());
    const QUrl parsed(text);
    if ((parsed.isValid() && parsed.port() >= 0) || !settings().useSSL)
        return parsed;
    return QUrl(QStringLiteral("%1:%2").arg(text).arg(apiPort()));
}

QString QSyncConfig::clientSecret() const
{
    const std::optional<QString> configured = stringOf(m_domain.value(kClientSecretKey));
    return configured && !configured->isEmpty() ? *configured : kBuiltInClientSecret;
}
