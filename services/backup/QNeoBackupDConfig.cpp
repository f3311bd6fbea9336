#include "services/backup/QNeoBackupDConfig.h"

#include "core/util/SettingsValues.h"
#include "services/common/ServiceCredentials.h"

#include "core/util/FileUtilities.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/log/Log.h"

using namespace settingsvalues;

namespace {

constexpr double kTokenRequestTimeoutSeconds = 5.0;
const QString kMissingUsernameMessage = QStringLiteral("Unable to read username from QuarnDrive preferences username");
const QString kMissingPasswordMessage = QStringLiteral("Unable to read username from QuarnDrive preferences password");

} // namespace

QNeoBackupDConfig& QNeoBackupDConfig::sharedConfig()
{
    static QNeoBackupDConfig config;
    return config;
}

QNeoBackupDConfig::Dependencies QNeoBackupDConfig::defaultDependencies()
{
    Dependencies dependencies;
    dependencies.readPassword = servicecredentials::readKeychainPassword;
    dependencies.requestAccountInfo = [](const QUrl& apiUrl, const QVariantMap& fields, const QString& userAgent) {
        return servicecredentials::postAccountInfo(apiUrl, fields, userAgent, kTokenRequestTimeoutSeconds);
    };
    dependencies.postNotification = [](const QString& name) {
        const platform::Error error = platform::DistributedNotificationCenter::defaultCenter().postNotification(name);
        if (error)
            QV_LOG("%s could not be posted: %s", qPrintable(name), qPrintable(error.description()));
    };
    return dependencies;
}

QNeoBackupDConfig::QNeoBackupDConfig(Dependencies dependencies)
    : m_dependencies(std::move(dependencies)), m_domain(platform::kQuarnDomain)
{
    load();
}

QNeoBackupDConfig::Fields QNeoBackupDConfig::snapshot() const
{
    QMutexLocker lock(&m_mutex);
    return m_fields;
}

std::optional<QString> QNeoBackupDConfig::accountString(const QString& key) const
{
    return stringOf(m_domain.subDictionary(kAccountInfoKey).value(key));
}

void QNeoBackupDConfig::requestReAuthentication(const QString& missingMessage)
{
    bool alreadyAsked = false;
    if (m_domain.exists()) {
        // Checked and set in one change of the file, so two processes ask once.
        m_domain.update([&](QVariantMap& domain) {
            const QVariant guard = domain.value(kReAuthKey);
            alreadyAsked = isNumber(guard) && !guard.toBool();
            if (!alreadyAsked)
                domain.insert(kReAuthKey, false);
        });
    }
    if (alreadyAsked)
        return;
    // Only the message: the account dictionary holds the token.
    QV_LOG("%s", qPrintable(missingMessage));
    if (m_dependencies.postNotification)
        m_dependencies.postNotification(kReAuthenticationNotification);
}

std::optional<QString> QNeoBackupDConfig::username()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_fields.username)
            return m_fields.username;
    }
    if (const auto stored = accountString(QStringLiteral("Quarn Username"))) {
        QMutexLocker lock(&m_mutex);
        m_fields.username = stored;
        return stored;
    }
    requestReAuthentication(kMissingUsernameMessage);
    return std::nullopt;
}

std::optional<QString> QNeoBackupDConfig::password()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_fields.password)
            return m_fields.password;
    }
    const std::optional<QString> account = username();
    if (account && m_dependencies.readPassword) {
        QString stored;
        const platform::Error error = m_dependencies.readPassword(*account, &stored);
        if (!error && !stored.isEmpty()) {
            QMutexLocker lock(&m_mutex);
            m_fields.password = stored;
            return stored;
        }
        if (error)
            QV_LOG("The password could not be read from the keychain: %s", qPrintable(error.description()));
    }
    requestReAuthentication(kMissingPasswordMessage);
    return std::nullopt;
}

void QNeoBackupDConfig::setPasswd(const QString& password)
{
    QMutexLocker lock(&m_mutex);
    m_fields.password = password;
}

std::optional<QString> QNeoBackupDConfig::authToken()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_fields.authToken)
            return m_fields.authToken;
    }
    QVariantMap fields{{QStringLiteral("secret"), clientSecret()}};
    if (const auto user = username())
        fields.insert(QStringLiteral("username"), *user);
    if (const auto secret = password())
        fields.insert(QStringLiteral("password"), *secret);
    if (!m_dependencies.requestAccountInfo)
        return std::nullopt;
    const std::optional<QVariantMap> reply = m_dependencies.requestAccountInfo(apiUrl(), fields, userAgent());
    if (!reply)
        return std::nullopt;
    const std::optional<QString> token = stringOf(reply->value(QStringLiteral("authentication_token")));
    if (token) {
        QMutexLocker lock(&m_mutex);
        m_fields.authToken = token;
    }
    return token;
}

QVariantMap QNeoBackupDConfig::parametersWithObjectsAndKeys(const QVariantMap& parameters)
{
    const servicecredentials::CredentialSource source{[this] { return authToken(); }, [this] { return username(); },
                                                      [this] { return password(); }, [this] { return uuid(); }};
    return servicecredentials::requestParameters(parameters, source, clientSecret(), kServiceType);
}

QString QNeoBackupDConfig::uuid()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_fields.uuid)
            return *m_fields.uuid;
    }
    const QString value = accountString(QStringLiteral("uuid")).value_or(stringWithCurrentHostUUID());
    QMutexLocker lock(&m_mutex);
    m_fields.uuid = value;
    return value;
}

QString QNeoBackupDConfig::userAgent()
{
    const QString user = username().value_or(QStringLiteral("null"));
    const QString id = uuid();
    return QStringLiteral("qbackup-xpc v5, user: %1, uuid: %2").arg(user, id.isEmpty() ? QStringLiteral("null") : id);
}

std::optional<QString> QNeoBackupDConfig::apiUrlString()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_fields.apiUrlString)
            return m_fields.apiUrlString;
    }
    const QVariant entry = m_domain.value(kSubDictionaryKey);
    const std::optional<QString> stored = isMap(entry) ? stringOf(entry.toMap().value(QStringLiteral("qBackupDUrl")))
                                                       : stringOf(m_domain.value(QStringLiteral("VaskAPIURL")));
    if (stored) {
        QMutexLocker lock(&m_mutex);
        m_fields.apiUrlString = stored;
    }
    return stored;
}

quint16 QNeoBackupDConfig::apiPort()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_fields.apiPort)
            return *m_fields.apiPort;
    }
    const int port = QUrl(apiUrlString().value_or(QString())).port();
    if (port < 0)
        return kDefaultApiPort;
    QMutexLocker lock(&m_mutex);
    m_fields.apiPort = quint16(port);
    return quint16(port);
}

QUrl QNeoBackupDConfig::apiUrl()
{
    const QString text = apiUrlString().value_or(QString());
    const QUrl url(text);
    if ((url.isValid() && url.port() >= 0) || !useSSL())
        return url;
    return QUrl(QStringLiteral("%1:%2").arg(text).arg(apiPort()));
}

void QNeoBackupDConfig::clearCachedApiUrl()
{
    QMutexLocker lock(&m_mutex);
    m_fields.apiUrlString.reset();
    m_fields.apiPort.reset();
}

QString QNeoBackupDConfig::clientSecret() const
{
    return servicecredentials::clientSecret(m_domain);
}

#define QV_FIELD_GETTER(type, name)                                                                    \
    type QNeoBackupDConfig::name() const                                                              \
    {                                                                                                  \
        QMutexLocker lock(&m_mutex);                                                                   \
        return m_fields.name;                                                                          \
    }

QV_FIELD_GETTER(QVariantMap, backuppedPaths)
QV_FIELD_GETTER(QStringList, excludedPaths)
QV_FIELD_GETTER(QStringList, deletingExcludedPaths)
QV_FIELD_GETTER(qint64, cachedSnapshotCursor)
QV_FIELD_GETTER(bool, closedOk)
QV_FIELD_GETTER(bool, lastClosedOk)
QV_FIELD_GETTER(qint64, currentPlistVersion)
QV_FIELD_GETTER(qint64, lastPlistVersion)
QV_FIELD_GETTER(qint64, chunkSize)
QV_FIELD_GETTER(qint64, uploadTimeout)
QV_FIELD_GETTER(qint64, maxParallelUpload)
QV_FIELD_GETTER(qint64, maxParallelDownload)
QV_FIELD_GETTER(bool, maxParallelUpload_override)
QV_FIELD_GETTER(qint64, override_upload)
QV_FIELD_GETTER(QStringList, specPaths)
QV_FIELD_GETTER(bool, loopPathsInDevices)
QV_FIELD_GETTER(bool, loopPathsInNetworkDevices)
QV_FIELD_GETTER(qint64, baseTime)
QV_FIELD_GETTER(bool, deleteIfMoveToExclusion)
QV_FIELD_GETTER(bool, markAsDeletedAtStartup)
QV_FIELD_GETTER(bool, useSSL)
QV_FIELD_GETTER(bool, useResumable)
QV_FIELD_GETTER(bool, useGzip)
QV_FIELD_GETTER(bool, debugLog)

#undef QV_FIELD_GETTER

std::optional<QString> QNeoBackupDConfig::storedUsername() const { return snapshot().username; }
std::optional<QString> QNeoBackupDConfig::storedAuthToken() const { return snapshot().authToken; }
std::optional<QString> QNeoBackupDConfig::storedUuid() const { return snapshot().uuid; }

void QNeoBackupDConfig::setBackuppedPaths(const QVariantMap& paths)
{
    QMutexLocker lock(&m_mutex);
    m_fields.backuppedPaths = paths;
}

void QNeoBackupDConfig::setExcludedPaths(const QStringList& paths)
{
    QMutexLocker lock(&m_mutex);
    m_fields.excludedPaths = paths;
}

void QNeoBackupDConfig::setCachedSnapshotCursor(qint64 cursor)
{
    QMutexLocker lock(&m_mutex);
    m_fields.cachedSnapshotCursor = cursor;
}

void QNeoBackupDConfig::setClosedOk(bool closedOk)
{
    QMutexLocker lock(&m_mutex);
    m_fields.closedOk = closedOk;
}
