/*
 * Turns the backup service's stored settings into one in-memory set of fields and hands out copies
 * of them under the mutex. load() fills a complete set aside and swaps it in, while reload() later
 * overwrites five fields in place. The server address is not among the fields: apiUrlString()
 * works it out from the stored address at each call, and the port and URL are derived from that.
 */
#include "services/restore/QNeoRestoreConfig.h"

#include "core/util/SettingsValues.h"
#include "interfaces/BackupContract.h"
#include "interfaces/SettingsContract.h"
#include "core/config/ServiceAddress.h"

using namespace settingsvalues;

namespace {

ServiceConfig::Profile restoreProfile()
{
    return {QNeoRestoreConfig::kSubDictionaryKey, backupcontract::kUrlKey, QNeoRestoreConfig::kServiceType,
            std::nullopt, std::nullopt};
}

// Keeps "no list stored" apart from "an empty list stored": a missing or mistyped value gives
// nullopt.
std::optional<QStringList> listOf(const QVariant& value)
{
    return isList(value) ? std::optional<QStringList>(stringsOf(value)) : std::nullopt;
}

} // namespace

QNeoRestoreConfig& QNeoRestoreConfig::shared()
{
    // A function-local static is built once, on the first call, even when several threads make
    // that call together.
    static QNeoRestoreConfig config;
    return config;
}

QNeoRestoreConfig::Dependencies QNeoRestoreConfig::defaultDependencies()
{
    // Never asks for a new sign-in, so it posts nothing.
    Dependencies dependencies = systemDependencies(kTokenRequestTimeoutSeconds);
    dependencies.postNotification = nullptr;
    return dependencies;
}

QNeoRestoreConfig::QNeoRestoreConfig(Dependencies dependencies)
    : ServiceConfig(restoreProfile(), std::move(dependencies))
{
    // Called from the body because load() needs the base class and m_fields to be constructed
    // already.
    load();
}

void QNeoRestoreConfig::load()
{
    // Read only: the settings are the backup service's.
    const QVariantMap settings = domain().dictionary();
    takeAccount(settings);
    // Filled without the lock and assigned in one step, so a reader never meets a half-loaded set.
    // If there is no "QBackupD", the initial values stand: 4 uploads, 5 downloads and cursor 1,
    // where an empty "QBackupD" gives 2, 3 and 0.
    Fields loaded;
    // A fallback: a "currentPlistVersion" in the sub-dictionary replaces it, otherwise the build
    // number stays.
    loaded.currentPlistVersion = integerOr(settings.value(kBuildNumberKey), 0);
    if (settings.contains(kSubDictionaryKey))
        loadSubDictionary(settings.value(kSubDictionaryKey), loaded);
    QMutexLocker lock(&mutex());
    m_fields = loaded;
}

// What a stored "QBackupD" says, each missing or mistyped key taking this
// service's default. The service's own flag of a clean close stays false: it
// is the backup service's to set.
void QNeoRestoreConfig::loadSubDictionary(const QVariant& entry, Fields& f)
{
    // An entry that is no dictionary becomes an empty map here, so the lookups below find nothing.
    // The chunk size and the deleting list still check the entry itself to tell that case from a
    // missing key.
    const QVariantMap sub = entry.toMap();
    if (isMap(sub.value(backupcontract::kBackuppedPathsKey)))
        f.backuppedPaths = sub.value(backupcontract::kBackuppedPathsKey).toMap();
    if (isList(sub.value(backupcontract::kExcludedPathsKey)))
        f.excludedPaths = stringsOf(sub.value(backupcontract::kExcludedPathsKey));
    f.lastPlistVersion = integerOf(sub.value(QStringLiteral("lastPlistVersion"))).value_or(f.lastPlistVersion);
    f.currentPlistVersion =
        integerOf(sub.value(QStringLiteral("currentPlistVersion"))).value_or(f.currentPlistVersion);
    f.useSSL = boolOr(sub.value(settingscontract::kUseSSLKey), true);
    f.cachedSnapshotCursor = integerOf(sub.value(QStringLiteral("cachedSnapshotCursor"))).value_or(0);
    // Not read from the settings: true as soon as a "QBackupD" entry exists, false without one.
    f.lastClosedOk = true;
    f.maxParallelUpload = integerOr(sub.value(settingscontract::kMaxParallelUploadKey), kDefaultMaxParallelUpload);
    const QVariant chunkSize = sub.value(settingscontract::kChunkSizeKey);
    // The default of 3584000 is for a real dictionary without the key. A mistyped value, or an
    // entry that is no dictionary, gives 0.
    f.chunkSize = !sub.contains(settingscontract::kChunkSizeKey) && isMap(entry) ? kDefaultChunkSize
                                                                            : quint64(integerOr(chunkSize, 0));
    f.maxParallelDownload = integerOr(sub.value(settingscontract::kMaxParallelDownloadKey), kDefaultMaxParallelDownload);
    f.deleteIfMoveToExclusion = boolOr(sub.value(QStringLiteral("deleteIfMoveToExclusion")), false);
    const QVariant deleting = sub.value(QStringLiteral("deletingExcludedPaths"));
    // A dictionary without the key means an empty list; a value that is no list gives nullopt.
    f.deletingExcludedPaths = !sub.contains(QStringLiteral("deletingExcludedPaths")) && isMap(entry)
                                  ? std::optional<QStringList>(QStringList())
                                  : listOf(deleting);
    f.markAsDeletedAtStartup = boolOr(sub.value(QStringLiteral("markAsDeletedAtStartup")), false);
}

// Missing keys do not take load()'s defaults here: an absent chunk size becomes 0 and an absent
// deleting list becomes nullopt. Fields not named below, such as the transfer limits, keep their
// loaded values.
void QNeoRestoreConfig::reload()
{
    const QVariant entry = domain().value(kSubDictionaryKey);
    const QVariantMap sub = isMap(entry) ? entry.toMap() : QVariantMap();
    // Taken after the settings are read, so the lock covers only the assignments and the five
    // fields change together.
    QMutexLocker lock(&mutex());
    m_fields.backuppedPaths = sub.value(backupcontract::kBackuppedPathsKey).toMap();
    m_fields.excludedPaths = stringsOf(sub.value(backupcontract::kExcludedPathsKey));
    m_fields.deletingExcludedPaths = listOf(sub.value(QStringLiteral("deletingExcludedPaths")));
    m_fields.cachedSnapshotCursor = integerOr(sub.value(QStringLiteral("cachedSnapshotCursor")), 0);
    m_fields.chunkSize = quint64(integerOr(sub.value(settingscontract::kChunkSizeKey), 0));
}

QString QNeoRestoreConfig::userAgent()
{
    // With neither a user name nor an identifier the result ends in "user: null, uuid: null". Both
    // values go into one arg() call, so a "%2" inside a user name is not replaced.
    const QString id = uuid();
    return QStringLiteral("qbackup-xpc v5, user: %1, uuid: %2")
        .arg(username().value_or(QStringLiteral("null")), id.isEmpty() ? QStringLiteral("null") : id);
}

QString QNeoRestoreConfig::apiUrlString()
{
    const std::optional<QString> stored = storedApiUrlString();
    // An empty address is none.
    if (!stored || stored->isEmpty())
        return serviceaddress::kDefaultServiceUrl;
    return serviceaddress::withoutRetiredUrl(*stored);
}

// The return value is copied before the lock is released, so callers hold their own copy. Two
// getters called in a row may still fall on either side of a reload(). A type containing a comma
// would split into two macro arguments.
#define QV_FIELD_GETTER(type, name)                                                                    \
    type QNeoRestoreConfig::name() const                                                              \
    {                                                                                                  \
        QMutexLocker lock(&mutex());                                                                   \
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
