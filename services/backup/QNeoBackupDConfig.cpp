/*
 * Hands the service's settings to its threads as copies taken under the lock, and builds the user
 * agent sent with requests. The constructor passes the profile to ServiceConfig and then runs
 * load(), so the fields are filled before a getter can be called. Setters change only the fields
 * in memory; saveSettings() is what carries them to the settings file.
 */
#include "interfaces/BackupContract.h"
#include "services/backup/QNeoBackupDConfig.h"

namespace {

ServiceConfig::Profile backupProfile()
{
    // Filled by position, so the order here has to follow ServiceConfig::Profile.
    return {QNeoBackupDConfig::kSubDictionaryKey, backupcontract::kUrlKey, QNeoBackupDConfig::kServiceType,
            QStringLiteral("Unable to read username from QuarnDrive preferences username"),
            QStringLiteral("Unable to read username from QuarnDrive preferences password")};
}

} // namespace

QNeoBackupDConfig& QNeoBackupDConfig::sharedConfig()
{
    // A function-local static is built once, on the first call; other threads calling meanwhile
    // wait until its load has finished.
    static QNeoBackupDConfig config;
    return config;
}

QNeoBackupDConfig::Dependencies QNeoBackupDConfig::defaultDependencies()
{
    return systemDependencies(kTokenRequestTimeoutSeconds);
}

QNeoBackupDConfig::QNeoBackupDConfig(Dependencies dependencies)
    : ServiceConfig(backupProfile(), std::move(dependencies))
{
    load();
}

QNeoBackupDConfig::Fields QNeoBackupDConfig::snapshot() const
{
    // One lock for the whole copy keeps the fields consistent with each other, which a row of
    // single getters would not.
    QMutexLocker lock(&mutex());
    return m_fields;
}

QVariantMap QNeoBackupDConfig::parametersWithObjectsAndKeys(const QVariantMap& parameters)
{
    return ServiceConfig::parametersWithObjectsAndKeys(parameters);
}

QString QNeoBackupDConfig::userAgent()
{
    const QString user = username().value_or(QStringLiteral("null"));
    const QString id = uuid();
    // The two-argument arg() fills both places in one pass, so a "%2" inside a user name is not
    // replaced. With neither value known the result ends in "user: null, uuid: null".
    return QStringLiteral("qbackup-xpc v5, user: %1, uuid: %2").arg(user, id.isEmpty() ? QStringLiteral("null") : id);
}

// The name serves as both method and field, and the type must match the header. The value is
// copied before the lock is released, so callers never hold a reference into m_fields.
#define QV_FIELD_GETTER(type, name)                                                                    \
    type QNeoBackupDConfig::name() const                                                              \
    {                                                                                                  \
        QMutexLocker lock(&mutex());                                                                   \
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

void QNeoBackupDConfig::setBackuppedPaths(const QVariantMap& paths)
{
    QMutexLocker lock(&mutex());
    // Held in memory only: a reloadSettings() before the next saveSettings() puts the stored paths
    // back.
    m_fields.backuppedPaths = paths;
}

void QNeoBackupDConfig::setExcludedPaths(const QStringList& paths)
{
    QMutexLocker lock(&mutex());
    m_fields.excludedPaths = paths;
}

void QNeoBackupDConfig::setCachedSnapshotCursor(qint64 cursor)
{
    QMutexLocker lock(&mutex());
    m_fields.cachedSnapshotCursor = cursor;
}

void QNeoBackupDConfig::setClosedOk(bool closedOk)
{
    QMutexLocker lock(&mutex());
    // Once saved, this is the value the next load() reads into lastClosedOk.
    m_fields.closedOk = closedOk;
}
