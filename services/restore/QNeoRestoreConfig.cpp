#include "services/restore/QNeoRestoreConfig.h"

#include "services/common/ServiceAddress.h"
#include "services/common/ServiceCredentials.h"
#include "core/util/SettingsValues.h"

#include "core/util/FileUtilities.h"

using namespace settingsvalues;

namespace {

const QString kBuildNumberKey = QStringLiteral("Quarn Drive Vask Build Number");
const QString kVaskApiUrlKey = QStringLiteral("VaskAPIURL");
const QString kServiceUrlKey = QStringLiteral("qBackupDUrl");

// The integer of a number or of a numeric text; nothing for anything else.
std::optional<qint64> integerValue(const QVariant& value)
{
    if (isNumber(value))
        return value.toLongLong();
    bool ok = false;
    const qint64 parsed = isString(value) ? value.toString().trimmed().toLongLong(&ok) : 0;
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

std::optional<QStringList> listOf(const QVariant& value)
{
    return isList(value) ? std::optional<QStringList>(stringsOf(value)) : std::nullopt;
}

} // namespace

QNeoRestoreConfig& QNeoRestoreConfig::shared()
{
    static QNeoRestoreConfig config;
    return config;
}

QNeoRestoreConfig::Dependencies QNeoRestoreConfig::defaultDependencies()
{
    Dependencies dependencies;
    dependencies.readPassword = servicecredentials::readKeychainPassword;
    dependencies.requestAccountInfo = [](const QUrl& apiUrl, const QVariantMap& fields, const QString& userAgent) {
        return servicecredentials::postAccountInfo(apiUrl, fields, userAgent, kTokenRequestTimeoutSeconds);
    };
    return dependencies;
}

QNeoRestoreConfig::QNeoRestoreConfig(Dependencies dependencies)
    : m_dependencies(std::move(dependencies)), m_domain(platform::kQuarnDomain)
{
    load();
}

QNeoRestoreConfig::Fields QNeoRestoreConfig::snapshot() const
{
    QMutexLocker lock(&m_mutex);
    return m_fields;
}

void QNeoRestoreConfig::load()
{
    const QVariantMap domain = m_domain.dictionary();
    Fields loaded;
    loaded.currentPlistVersion = integerOr(domain.value(kBuildNumberKey), 0);
    const QVariant account = domain.value(servicecredentials::kAccountInfoKey);
    if (isMap(account)) {
        const QVariantMap info = account.toMap();
        loaded.authToken = stringOf(info.value(servicecredentials::kTokenKey));
        loaded.username = stringOf(info.value(servicecredentials::kUsernameKey));
        loaded.uuid = stringOf(info.value(servicecredentials::kUuidKey));
    }
    if (domain.contains(kSubDictionaryKey))
        loadSubDictionary(domain.value(kSubDictionaryKey), loaded);
    QMutexLocker lock(&m_mutex);
    m_fields = loaded;
}

// What a stored "QBackupD" says, each missing or mistyped key taking this
// service's default. The service's own flag of a clean close stays false: it
// is the backup service's to set.
void QNeoRestoreConfig::loadSubDictionary(const QVariant& entry, Fields& f)
{
    const QVariantMap sub = entry.toMap();
    if (isMap(sub.value(QStringLiteral("backuppedPaths"))))
        f.backuppedPaths = sub.value(QStringLiteral("backuppedPaths")).toMap();
    if (isList(sub.value(QStringLiteral("excludedPaths"))))
        f.excludedPaths = stringsOf(sub.value(QStringLiteral("excludedPaths")));
    f.lastPlistVersion = integerValue(sub.value(QStringLiteral("lastPlistVersion"))).value_or(f.lastPlistVersion);
    f.currentPlistVersion =
        integerValue(sub.value(QStringLiteral("currentPlistVersion"))).value_or(f.currentPlistVersion);
    f.useSSL = boolOr(sub.value(QStringLiteral("UseSSL")), true);
    f.cachedSnapshotCursor = integerValue(sub.value(QStringLiteral("cachedSnapshotCursor"))).value_or(0);
    f.lastClosedOk = true;
    f.maxParallelUpload = integerOr(sub.value(QStringLiteral("maxParallelUpload")), kDefaultMaxParallelUpload);
    const QVariant chunkSize = sub.value(QStringLiteral("chunkSize"));
    f.chunkSize = !sub.contains(QStringLiteral("chunkSize")) && isMap(entry) ? kDefaultChunkSize
                                                                            : quint64(integerOr(chunkSize, 0));
    f.maxParallelDownload = integerOr(sub.value(QStringLiteral("maxParallelDownload")), kDefaultMaxParallelDownload);
    f.deleteIfMoveToExclusion = boolOr(sub.value(QStringLiteral("deleteIfMoveToExclusion")), false);
    const QVariant deleting = sub.value(QStringLiteral("deletingExcludedPaths"));
    f.deletingExcludedPaths = !sub.contains(QStringLiteral("deletingExcludedPaths")) && isMap(entry)
                                  ? std::optional<QStringList>(QStringList())
                                  : listOf(deleting);
    f.markAsDeletedAtStartup = boolOr(sub.value(QStringLiteral("markAsDeletedAtStartup")), false);
}

void QNeoRestoreConfig::reload()
{
    const QVariant entry = m_domain.value(kSubDictionaryKey);
    const QVariantMap sub = isMap(entry) ? entry.toMap() : QVariantMap();
    QMutexLocker lock(&m_mutex);
    m_fields.backuppedPaths = sub.value(QStringLiteral("backuppedPaths")).toMap();
    m_fields.excludedPaths = stringsOf(sub.value(QStringLiteral("excludedPaths")));
    m_fields.deletingExcludedPaths = listOf(sub.value(QStringLiteral("deletingExcludedPaths")));
    m_fields.cachedSnapshotCursor = integerOr(sub.value(QStringLiteral("cachedSnapshotCursor")), 0);
    m_fields.chunkSize = quint64(integerOr(sub.value(QStringLiteral("chunkSize")), 0));
}

void QNeoRestoreConfig::clearCachedApiUrl()
{
    QMutexLocker lock(&m_mutex);
    m_fields.apiUrlString.reset();
    m_fields.apiPort.reset();
}

std::optional<QString> QNeoRestoreConfig::accountString(const QString& key) const
{
    return stringOf(m_domain.subDictionary(servicecredentials::kAccountInfoKey).value(key));
}

std::optional<QString> QNeoRestoreConfig::username()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_fields.username)
            return m_fields.username;
    }
    const std::optional<QString> stored = accountString(servicecredentials::kUsernameKey);
    QMutexLocker lock(&m_mutex);
    if (stored)
        m_fields.username = stored;
    return stored;
}

// The password handed over by setPasswd(), else the keychain's; never a settings file's.
std::optional<QString> QNeoRestoreConfig::password()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_fields.password)
            return m_fields.password;
    }
    const std::optional<QString> account = username();
    if (!account || !m_dependencies.readPassword)
        return std::nullopt;
    QString stored;
    if (m_dependencies.readPassword(*account, &stored) || stored.isEmpty())
        return std::nullopt;
    QMutexLocker lock(&m_mutex);
    m_fields.password = stored;
    return stored;
}

void QNeoRestoreConfig::setPasswd(const QString& password)
{
    QMutexLocker lock(&m_mutex);
    m_fields.password = password;
}

std::optional<QString> QNeoRestoreConfig::authToken()
{
    const Fields fields = snapshot();
    if (fields.authToken)
        return fields.authToken;
    if (!m_dependencies.requestAccountInfo)
        return std::nullopt;
    // The user name and password as held, without looking them up.
    const QVariantMap form{{QStringLiteral("username"), fields.username.value_or(QString())},
                           {QStringLiteral("password"), fields.password.value_or(QString())},
                           {QStringLiteral("secret"), servicecredentials::clientSecret(m_domain)}};
    const std::optional<QVariantMap> reply = m_dependencies.requestAccountInfo(apiURL(), form, userAgent());
    const std::optional<QString> token =
        reply ? stringOf(reply->value(QStringLiteral("authentication_token"))) : std::nullopt;
    if (token) {
        QMutexLocker lock(&m_mutex);
        m_fields.authToken = token;
    }
    return token;
}

QString QNeoRestoreConfig::uuid()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_fields.uuid)
            return *m_fields.uuid;
    }
    const QString value = accountString(servicecredentials::kUuidKey).value_or(stringWithCurrentHostUUID());
    QMutexLocker lock(&m_mutex);
    m_fields.uuid = value;
    return value;
}

QString QNeoRestoreConfig::userAgent()
{
    const QString id = uuid();
    return QStringLiteral("qbackup-xpc v5, user: %1, uuid: %2")
        .arg(username().value_or(QStringLiteral("null")), id.isEmpty() ? QStringLiteral("null") : id);
}

QVariantMap QNeoRestoreConfig::parametersWithObjectsAndKeys(const QVariantMap& parameters)
{
    const servicecredentials::CredentialSource source{[this] { return authToken(); }, [this] { return username(); },
                                                      [this] { return password(); }, [this] { return uuid(); }};
    return servicecredentials::requestParameters(parameters, source, servicecredentials::clientSecret(m_domain), kServiceType);
}

QString QNeoRestoreConfig::apiUrlString()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_fields.apiUrlString)
            return *m_fields.apiUrlString;
    }
    const QVariant entry = m_domain.value(kSubDictionaryKey);
    const std::optional<QString> stored =
        isMap(entry) ? stringOf(entry.toMap().value(kServiceUrlKey)) : stringOf(m_domain.value(kVaskApiUrlKey));
    // An empty address is none; the default is not kept, so the settings are read again next time.
    if (!stored || stored->isEmpty())
        return serviceaddress::kDefaultServiceUrl;
    const QString address = serviceaddress::withoutRetiredUrl(*stored);
    QMutexLocker lock(&m_mutex);
    m_fields.apiUrlString = address;
    return address;
}

quint16 QNeoRestoreConfig::apiPort()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_fields.apiPort)
            return *m_fields.apiPort;
    }
    const int port = QUrl(apiUrlString()).port();
    if (port < 0)
        return kQVDefaultAPIPort;
    QMutexLocker lock(&m_mutex);
    m_fields.apiPort = quint16(port);
    return quint16(port);
}

QUrl QNeoRestoreConfig::apiURL()
{
    const QString text = apiUrlString();
    const QUrl url(text);
    if (url.isValid() && url.port() >= 0)
        return url;
    return QUrl(QStringLiteral("%1:%2").arg(text).arg(apiPort()));
}

#define QV_FIELD_GETTER(type, name)                                                                    \
    type QNeoRestoreConfig::name() const                                                              \
    {                                                                                                  \
        QMutexLocker lock(&m_mutex);                                                                   \
        return m_fields.name;                                                                          \
    }

QV_FIELD_GETTER(QVariantMap, backuppedPaths)
QV_FIELD_GETTER(QStringList, excludedPaths)
QV_FIELD_GETTER(std::optional<QStringList>, deletingExcludedPaths)
QV_FIELD_GETTER(qint64, currentPlistVersion)
QV_FIELD_GETTER(qint64, lastPlistVersion)
QV_FIELD_GETTER(qint64, cachedSnapshotCursor)
QV_FIELD_GETTER(quint64, chunkSize)
QV_FIELD_GETTER(qint64, maxParallelUpload)
QV_FIELD_GETTER(qint64, maxParallelDownload)
QV_FIELD_GETTER(bool, closedOk)
QV_FIELD_GETTER(bool, lastClosedOk)
QV_FIELD_GETTER(bool, deleteIfMoveToExclusion)
QV_FIELD_GETTER(bool, markAsDeletedAtStartup)
QV_FIELD_GETTER(bool, useSSL)

#undef QV_FIELD_GETTER
