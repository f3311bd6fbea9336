#include "app/space/QSNeoSpaceSharedConfig.h"

#include "core/snapshot/REDezuVarad.h"
#include "core/util/SettingsValues.h"
#include "services/common/ServiceAddress.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

using namespace settingsvalues;

namespace {

ServiceConfig::Profile spaceProfile()
{
    ServiceConfig::Profile profile;
    profile.subDictionaryKey = QSNeoSpaceSharedConfig::kSyncSettingsKey;
    profile.serviceUrlKey = QSNeoSpaceSharedConfig::kSyncUrlKey;
    profile.serviceType = QSNeoSpaceSharedConfig::kServiceType;
    return profile;
}

quint64 folderSize(const QString& folder)
{
    return folder.isEmpty() ? 0 : REDezuVarad::directorySize(folder, nullptr, {});
}

} // namespace

QSNeoSpaceSharedConfig::QSNeoSpaceSharedConfig(std::function<QString()> cacheDirSource, Dependencies dependencies)
    : ServiceConfig(spaceProfile(), std::move(dependencies)), m_cacheDirSource(std::move(cacheDirSource))
{
    load();
}

void QSNeoSpaceSharedConfig::writeView(QVariantMap& view, const ViewSettings& settings)
{
    view.insert(kShowHiddenFilesKey, settings.showHiddenFiles);
    view.insert(kCacheSizeKey, settings.maxCacheSize);
    view.insert(kApplicationIconSizeKey, settings.applicationIconSize);
    view.insert(kBrowserIconSizeKey, settings.browserIconSize);
    view.insert(kLastUsedViewKey, settings.lastUsedView);
    view.insert(kIconPreviewKey, settings.iconPreview);
}

void QSNeoSpaceSharedConfig::load()
{
    loadDomain([this](QVariantMap& domain, bool) {
        const QVariant stored = domain.value(kSettingsKey);
        const QVariantMap view = isMap(stored) ? stored.toMap() : QVariantMap();
        const auto number = [&](const QString& key) -> std::optional<qint64> {
            const QVariant value = view.value(key);
            return isNumber(value) ? std::optional<qint64>(value.toLongLong()) : std::nullopt;
        };
        ViewSettings settings;
        settings.maxCacheSize = number(kCacheSizeKey).value_or(kDefaultMaxCacheSize);
        // The two icon sizes go together: one missing resets both.
        const auto applicationIcon = number(kApplicationIconSizeKey);
        const auto browserIcon = number(kBrowserIconSizeKey);
        if (applicationIcon && browserIcon) {
            settings.applicationIconSize = *applicationIcon;
            settings.browserIconSize = *browserIcon;
        }
        settings.showHiddenFiles = number(kShowHiddenFilesKey).value_or(0) != 0;
        settings.lastUsedView = number(kLastUsedViewKey).value_or(kDefaultLastUsedView);
        settings.iconPreview = number(kIconPreviewKey).value_or(0) != 0;
        {
            QMutexLocker lock(&mutex());
            m_settings = settings;
        }
        // A missing "showHiddenFiles" alone is no reason to write.
        const bool complete = number(kCacheSizeKey) && applicationIcon && browserIcon && number(kLastUsedViewKey)
                              && number(kIconPreviewKey);
        if (complete)
            return;
        QVariantMap written = view;
        writeView(written, settings);
        domain.insert(kSettingsKey, written);
    });
}

QSNeoSpaceSharedConfig::ViewSettings QSNeoSpaceSharedConfig::viewSettings() const
{
    QMutexLocker lock(&mutex());
    return m_settings;
}

void QSNeoSpaceSharedConfig::changeAndSave(const std::function<void(ViewSettings&)>& change)
{
    {
        QMutexLocker lock(&mutex());
        change(m_settings);
    }
    saveSettings();
}

void QSNeoSpaceSharedConfig::saveSettings()
{
    const ViewSettings settings = viewSettings();
    domain().updateSubDictionary(kSettingsKey, [&](QVariantMap& view) { writeView(view, settings); });
}

QString QSNeoSpaceSharedConfig::cacheDir()
{
    {
        QMutexLocker lock(&mutex());
        if (!m_cacheDir.isEmpty())
            return m_cacheDir;
    }
    const QString folder = m_cacheDirSource ? m_cacheDirSource() : QString();
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return QString();
    QMutexLocker lock(&mutex());
    m_cacheDir = QDir::cleanPath(folder);
    return m_cacheDir;
}

QString QSNeoSpaceSharedConfig::thumbnailsBasePath()
{
    const QString cache = cacheDir();
    if (cache.isEmpty())
        return QString();
    return QFileInfo(cache).dir().filePath(kThumbnailsFolderName);
}

quint64 QSNeoSpaceSharedConfig::currentCacheSize()
{
    return folderSize(cacheDir()) + folderSize(thumbnailsBasePath());
}

void QSNeoSpaceSharedConfig::cleanCache()
{
    for (const QString& folder : {cacheDir(), thumbnailsBasePath()}) {
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
    }
}

QString QSNeoSpaceSharedConfig::description()
{
    return QStringLiteral("QuarnSpaceVask, user: %1, uuid: %2").arg(username().value_or(QString()), uuid());
}

QString QSNeoSpaceSharedConfig::apiUrlString()
{
    const std::optional<QString> stored = storedApiUrlString();
    if (!stored || stored->isEmpty())
        return serviceaddress::kDefaultServiceUrl;
    return serviceaddress::withoutRetiredUrl(*stored);
}

quint16 QSNeoSpaceSharedConfig::apiPort() { return portOf(apiUrlString()); }

QUrl QSNeoSpaceSharedConfig::apiUrl() { return urlWithPort(apiUrlString(), true); }
