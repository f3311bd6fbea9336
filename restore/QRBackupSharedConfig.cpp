/*
 * Loads the restore application's browser settings from its settings domain, fills gaps with
 * defaults, and derives the thumbnail folder, service address and user agent. The constructor
 * takes the account, then loads, and saves at once if load() reports missing keys. Afterwards the
 * settings live in memory: setSettings() changes only that copy, and saveSettings() must follow
 * for the change to reach the domain.
 */
#include "restore/QRBackupSharedConfig.h"

#include "core/util/SettingsValues.h"
#include "interfaces/BackupContract.h"
#include "restore/QNeoRestoreClient.h"
#include "core/config/ServiceAddress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

using namespace settingsvalues;

namespace {

const QString kCacheSizeKey = QStringLiteral("cacheSize");
const QString kApplicationIconSizeKey = QStringLiteral("applicationIconSize");
const QString kBrowserIconSizeKey = QStringLiteral("browserIconSize");
const QString kShowHiddenFilesKey = QStringLiteral("showHiddenFiles");
const QString kLastUsedViewKey = QStringLiteral("lastUsedView");
const QString kIconPreviewKey = QStringLiteral("iconPreview");

ServiceConfig::Profile restoreApplicationProfile()
{
    return {backupcontract::kSettingsKey, backupcontract::kUrlKey, QRBackupSharedConfig::kServiceType, std::nullopt,
            std::nullopt};
}

} // namespace

QRBackupSharedConfig& QRBackupSharedConfig::shared()
{
    // The first use may block: up to 5 seconds for the probe and 5 more for the folder with the
    // default limits. The result, even an empty one, is kept for the life of the process.
    static QRBackupSharedConfig config(QNeoRestoreClient::shared().cacheDir());
    return config;
}

QRBackupSharedConfig::Dependencies QRBackupSharedConfig::defaultDependencies()
{
    // The restore application never asks for a new sign-in: the main application does.
    Dependencies dependencies = systemDependencies(kTokenRequestTimeoutSeconds);
    dependencies.postNotification = nullptr;
    return dependencies;
}

QRBackupSharedConfig::QRBackupSharedConfig(std::optional<QString> cacheDir, Dependencies dependencies)
    : ServiceConfig(restoreApplicationProfile(), std::move(dependencies)), m_cacheDir(std::move(cacheDir))
{
    takeAccount(domain().dictionary());
    if (load())
        saveSettings();
}

bool QRBackupSharedConfig::load()
{
    // An entry that is no dictionary is read as an empty one, so the defaults apply and a write is
    // requested.
    const QVariant entry = m_ownDomain.value(kSettingsKey);
    const QVariantMap stored = isMap(entry) ? entry.toMap() : QVariantMap();
    Settings loaded;
    bool missing = false;
    // Only an absent key counts as missing. Without cacheSize the result is 1000 and a write is
    // requested; a stored value that is no integer also gives 1000 but requests none.
    const auto integerOr = [&](const QString& key, qint64 fallback) {
        const std::optional<qint64> value = stored.contains(key) ? integerOf(stored.value(key)) : std::nullopt;
        missing = missing || !stored.contains(key);
        return value.value_or(fallback);
    };
    loaded.maxCacheSize = integerOr(kCacheSizeKey, kDefaultMaxCacheSize);
    // The two sizes are taken together.
    if (stored.contains(kApplicationIconSizeKey) && stored.contains(kBrowserIconSizeKey)) {
        loaded.applicationIconSize = integerOr(kApplicationIconSizeKey, kDefaultIconSize);
        loaded.browserIconSize = integerOr(kBrowserIconSizeKey, kDefaultIconSize);
    } else {
        missing = true;
    }
    loaded.showHiddenFiles = boolOr(stored.value(kShowHiddenFilesKey), false);
    // A stored view that is no integer leaves lastUsedView empty, while an absent key keeps the
    // default of 1.
    if (stored.contains(kLastUsedViewKey))
        loaded.lastUsedView = integerOf(stored.value(kLastUsedViewKey));
    else
        missing = true;
    missing = missing || !stored.contains(kIconPreviewKey);
    loaded.iconPreview = boolOr(stored.value(kIconPreviewKey), false);
    QMutexLocker lock(&mutex());
    m_settings = loaded;
    return missing;
}

QRBackupSharedConfig::Settings QRBackupSharedConfig::settings() const
{
    QMutexLocker lock(&mutex());
    return m_settings;
}

void QRBackupSharedConfig::setSettings(const Settings& settings)
{
    QMutexLocker lock(&mutex());
    m_settings = settings;
}

void QRBackupSharedConfig::saveSettings()
{
    // Works on a copy, so mutex() is already released when the domain is updated.
    const Settings current = settings();
    m_ownDomain.update([&](QVariantMap& domain) {
        QVariantMap stored = domain.value(kSettingsKey).toMap();
        stored.insert(kShowHiddenFilesKey, current.showHiddenFiles);
        stored.insert(kCacheSizeKey, current.maxCacheSize);
        stored.insert(kApplicationIconSizeKey, current.applicationIconSize);
        stored.insert(kBrowserIconSizeKey, current.browserIconSize);
        // A view that is no integer is stored as the default view.
        stored.insert(kLastUsedViewKey, current.lastUsedView.value_or(kDefaultLastUsedView));
        stored.insert(kIconPreviewKey, current.iconPreview);
        domain.insert(kSettingsKey, stored);
    });
}

QString QRBackupSharedConfig::thumbnailsBasePath() const
{
    if (!m_cacheDir)
        return kThumbnailsFolderName;
    // The cleaning drops a trailing slash, without which path() would give the cache folder itself
    // and not its parent: "/var/cache/engine/" becomes "/var/cache/engine", its parent is
    // "/var/cache", and the result is "/var/cache/thumbnails_icon". Without a cache folder the
    // result is just the relative folder name.
    return QDir(QFileInfo(QDir::cleanPath(*m_cacheDir)).path()).filePath(kThumbnailsFolderName);
}

// An address that is unset or empty gives the default one; any other is passed through
// withoutRetiredUrl() first.
QString QRBackupSharedConfig::apiUrlString()
{
    const std::optional<QString> stored = storedApiUrlString();
    if (!stored || stored->isEmpty())
        return serviceaddress::kDefaultServiceUrl;
    return serviceaddress::withoutRetiredUrl(*stored);
}

// Version 2.1 of the application gives "qbackup-xpc 2.1".
QString QRBackupSharedConfig::userAgent() const
{
    return QStringLiteral("qbackup-xpc %1").arg(QCoreApplication::applicationVersion());
}
