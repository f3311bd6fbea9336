/*
 * Holds the file space's view settings in memory, mirrors them in the settings domain, and works
 * out the cache folders, request parameters and server address. The constructor fills the settings
 * from the domain; later changes go through changeAndSave(), which alters the copy in memory and
 * then writes it out. m_mutex guards the two values kept here, m_settings and m_cacheDir.
 * Credentials and address are not kept: they are fetched anew on each call.
 */
#include "app/space/QSNeoSpaceSharedConfig.h"

#include "core/snapshot/REDezuVarad.h"
#include "core/util/SettingsValues.h"
#include "interfaces/SettingsContract.h"
#include "interfaces/SyncContract.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

using namespace settingsvalues;

namespace {

#ifndef QV_DEFAULT_API_URL
#error "QV_DEFAULT_API_URL must be set by the build"
#endif
// The last resort of apiUrlString(), used when neither stored address is set.
const QString kDefaultApiUrl = QStringLiteral(QV_DEFAULT_API_URL);
const QString kServiceKey = QStringLiteral("service");
const QString kUsernameParameter = QStringLiteral("username");
const QString kUuidParameter = QStringLiteral("uuid");

// An empty folder means "not known yet" and counts as 0 bytes.
quint64 folderSize(const QString& folder)
{
    return folder.isEmpty() ? 0 : REDezuVarad::directorySize(folder, nullptr, {});
}

} // namespace

// Only the settings are read here; neither callback is called, so the sync service need not be
// running yet.
QSNeoSpaceSharedConfig::QSNeoSpaceSharedConfig(std::function<QString()> cacheDirSource, Credentials credentials)
    : m_cacheDirSource(std::move(cacheDirSource)), m_credentials(std::move(credentials)), m_domain(platform::kQuarnDomain)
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
    // The whole read, default and write-back happens inside one domain update, so no other update
    // can slip in between reading the dictionary and storing it.
    m_domain.update([this](QVariantMap& domain) {
        const QVariant stored = domain.value(kSettingsKey);
        const QVariantMap view = isMap(stored) ? stored.toMap() : QVariantMap();
        // A value of another type counts as missing, so it is replaced by the default and written
        // back.
        const auto number = [&](const QString& key) -> std::optional<qint64> {
            const QVariant value = view.value(key);
            return isNumber(value) ? std::optional<qint64>(value.toLongLong()) : std::nullopt;
        };
        ViewSettings settings;
        settings.maxCacheSize = number(kCacheSizeKey).value_or(kDefaultMaxCacheSize);
        // The two icon sizes go together: one missing resets both.
        const auto applicationIcon = number(kApplicationIconSizeKey);
        const auto browserIcon = number(kBrowserIconSizeKey);
        // A stored application size of 96 without a browser size leaves both at 180.
        if (applicationIcon && browserIcon) {
            settings.applicationIconSize = *applicationIcon;
            settings.browserIconSize = *browserIcon;
        }
        settings.showHiddenFiles = number(kShowHiddenFilesKey).value_or(0) != 0;
        settings.lastUsedView = number(kLastUsedViewKey).value_or(kDefaultLastUsedView);
        settings.iconPreview = number(kIconPreviewKey).value_or(0) != 0;
        {
            QMutexLocker lock(&m_mutex);
            m_settings = settings;
        }
        // A missing "showHiddenFiles" alone is no reason to write.
        const bool complete = number(kCacheSizeKey) && applicationIcon && browserIcon && number(kLastUsedViewKey)
                              && number(kIconPreviewKey);
        if (complete)
            return;
        // Starts from the stored dictionary, so keys that are not among the six survive the write.
        QVariantMap written = view;
        writeView(written, settings);
        domain.insert(kSettingsKey, written);
    });
}

QSNeoSpaceSharedConfig::ViewSettings QSNeoSpaceSharedConfig::viewSettings() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings;
}

void QSNeoSpaceSharedConfig::changeAndSave(const std::function<void(ViewSettings&)>& change)
{
    {
        QMutexLocker lock(&m_mutex);
        // `change` runs with m_mutex held and must not call back into this object's locking
        // methods, such as viewSettings() or cacheDir(): QMutex is not recursive.
        change(m_settings);
    }
    saveSettings();
}

void QSNeoSpaceSharedConfig::saveSettings()
{
    // The copy is taken before the domain is entered. load() takes m_mutex inside the domain's
    // update, so holding m_mutex here while waiting for the domain would reverse the order and
    // could deadlock.
    const ViewSettings settings = viewSettings();
    m_domain.updateSubDictionary(kSettingsKey, [&](QVariantMap& view) { writeView(view, settings); });
}

QString QSNeoSpaceSharedConfig::cacheDir()
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_cacheDir.isEmpty())
            return m_cacheDir;
    }
    // The source is called without the lock, as it may take long or come back here. A refused
    // answer is not kept, so the next call asks again; an accepted one stays for the object's
    // lifetime.
    const QString folder = m_cacheDirSource ? m_cacheDirSource() : QString();
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return QString();
    QMutexLocker lock(&m_mutex);
    m_cacheDir = QDir::cleanPath(folder);
    return m_cacheDir;
}

QString QSNeoSpaceSharedConfig::thumbnailsBasePath()
{
    const QString cache = cacheDir();
    if (cache.isEmpty())
        return QString();
    // Works because cacheDir() is cleaned of a trailing slash: "/x/cache" has the parent "/x" and
    // gives "/x/thumbnails_icon", whereas "/x/cache/" would count as its own parent folder.
    return QFileInfo(cache).dir().filePath(kThumbnailsFolderName);
}

quint64 QSNeoSpaceSharedConfig::currentCacheSize()
{
    return folderSize(cacheDir()) + folderSize(thumbnailsBasePath());
}

void QSNeoSpaceSharedConfig::cleanCache()
{
    for (const QString& folder : {cacheDir(), thumbnailsBasePath()}) {
        // QDir takes an empty path as the current directory, so without this test an unknown cache
        // folder would delete the working directory.
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
    }
}

QVariantMap QSNeoSpaceSharedConfig::parametersWithObjectsAndKeys(const QVariantMap& parameters) const
{
    QVariantMap completed = parameters;
    const QVariantMap account = m_credentials ? m_credentials() : QVariantMap();
    // insert() replaces, so the account's values win over the caller's, and the service type set
    // last wins over both.
    for (auto it = account.cbegin(); it != account.cend(); ++it)
        completed.insert(it.key(), it.value());
    completed.insert(kServiceKey, kServiceType);
    return completed;
}

std::optional<QString> QSNeoSpaceSharedConfig::username() const
{
    const QVariantMap account = m_credentials ? m_credentials() : QVariantMap();
    const std::optional<QString> name = stringOf(account.value(kUsernameParameter));
    // An empty name counts as none, so callers need to test only the optional.
    return name && !name->isEmpty() ? name : std::nullopt;
}

QString QSNeoSpaceSharedConfig::uuid() const
{
    return m_credentials ? m_credentials().value(kUuidParameter).toString() : QString();
}

QString QSNeoSpaceSharedConfig::description() const
{
    // The two-argument arg() replaces both places in one pass, so a "%2" inside the user name
    // stays as it is.
    return QStringLiteral("QuarnSpaceVask, user: %1, uuid: %2").arg(username().value_or(QString()), uuid());
}

QString QSNeoSpaceSharedConfig::apiUrlString() const
{
    const QVariant sync = m_domain.value(synccontract::kSettingsKey);
    if (isMap(sync)) {
        // An empty stored string counts as unset here and below, so the search goes on to the next
        // source.
        if (const auto stored = stringOf(sync.toMap().value(synccontract::kUrlKey)); stored && !stored->isEmpty())
            return *stored;
    }
    if (const auto stored = stringOf(m_domain.value(settingscontract::kApiUrlKey)); stored && !stored->isEmpty())
        return *stored;
    return kDefaultApiUrl;
}

quint16 QSNeoSpaceSharedConfig::apiPort() const
{
    const int port = QUrl(apiUrlString()).port();
    // QUrl reports -1 when the address names no port.
    return port < 0 ? kDefaultAPIPort : quint16(port);
}

QUrl QSNeoSpaceSharedConfig::apiUrl() const
{
    QUrl url(apiUrlString());
    // An explicit port such as 8443 is kept. An invalid address is returned unchanged, so callers
    // can still see that it is invalid.
    if (url.isValid() && url.port() < 0)
        url.setPort(kDefaultAPIPort);
    return url;
}
