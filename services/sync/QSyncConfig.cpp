// The sync service's configuration: its profile among the services, its
// settings in memory and its user agent.
#include "interfaces/SyncContract.h"
#include "services/sync/QSyncConfig.h"

namespace {

#ifndef QV_VERSION
#error "QV_VERSION must be set by the build"
#endif

const QString kMissingCredentialMessage = QStringLiteral("No user name or password for the file space; asking for a new sign-in");

ServiceConfig::Profile syncProfile()
{
    return {QSyncConfig::kSubDictionaryKey, synccontract::kUrlKey, QSyncConfig::kServiceType,
            kMissingCredentialMessage, kMissingCredentialMessage, /*emptyPasswordIsNone=*/true};
}

} // namespace

QSyncConfig& QSyncConfig::shared()
{
    // Built on the first call, so loading happens then; the language makes threads that arrive
    // meanwhile wait until the constructor has returned.
    static QSyncConfig config;
    return config;
}

QSyncConfig::Dependencies QSyncConfig::defaultDependencies()
{
    return systemDependencies(kTokenRequestTimeoutSeconds);
}

QSyncConfig::QSyncConfig(Dependencies dependencies)
    : ServiceConfig(syncProfile(), std::move(dependencies))
{
    load();
}

QSyncConfig::Settings QSyncConfig::settings() const
{
    // The caller gets a copy, which later changes do not touch.
    QMutexLocker lock(&mutex());
    return m_settings;
}

// The new values stay in memory until save() or changeAndSave() next hands over the whole of
// m_settings.
void QSyncConfig::change(const std::function<void(Settings&)>& change)
{
    QMutexLocker lock(&mutex());
    change(m_settings);
}

void QSyncConfig::changeAndSave(const std::function<void(Settings&)>& change)
{
    // Held until the write ends, so copies reach saveLocked in the order of their changes and an
    // older one cannot overwrite a newer. The callback must not call save() or changeAndSave():
    // this mutex is not recursive.
    QMutexLocker saving(&m_saveMutex);
    Settings changed;
    {
        // Released before the write, so readers of the settings do not wait for it.
        QMutexLocker lock(&mutex());
        change(m_settings);
        changed = m_settings;
    }
    saveLocked(changed);
}

void QSyncConfig::save()
{
    QMutexLocker saving(&m_saveMutex);
    // Copied only once m_saveMutex is held, so it includes whatever a changeAndSave() just
    // finished.
    saveLocked(settings());
}

QString QSyncConfig::userAgent() const
{
    // No user name: the agent travels in every request's headers and server logs.
    return QStringLiteral("qsync-xpc %1 - %2").arg(QStringLiteral(QV_VERSION), QString::number(settings().currentPlistVersion));
}
