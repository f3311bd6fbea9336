#pragma once

#include "platform/settings/SettingsDomain.h"

#include <QMutex>
#include <QVariantMap>

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The file space's settings and credentials in the tray application.
//
// View settings: the dictionary "QuarnSpaceVask" of the application's
// settings domain (cache limit, icon sizes, hidden files, last view, image
// previews); missing keys get their defaults, which are written back at
// once. saveSettings() merges the six keys into the stored dictionary under
// the domain's lock, so keys other programs keep there stay.
//
// Credentials: the account side's one rule (QVAccountApiManagers::
// credentialParameters: the sign-in's token, and only without one the
// keychain's password; the client secret from its setting; the computer's
// identifier), handed in as `credentials`, completed with the service type
// "qdisk". None of them is ever logged. The address is the sync service's
// ("QSyncVaskD" / "qSyncVaskDUrl"), else the application's ("VaskAPIURL"),
// else the build's; it always carries its port.
//
// Folders: the sync service's cache folder (asked of it once known) and the
// thumbnail folder "thumbnails_icon" beside it.
//
// Thread-safe.
class QSNeoSpaceSharedConfig {
public:
    // The account's request parameters ("auth_token" or "username" and
    // "password"; "secret", "uuid").
    using Credentials = std::function<QVariantMap()>;

    static inline const QString kSettingsKey = QStringLiteral("QuarnSpaceVask");
    static inline const QString kCacheSizeKey = QStringLiteral("cacheSize");
    static inline const QString kApplicationIconSizeKey = QStringLiteral("applicationIconSize");
    static inline const QString kBrowserIconSizeKey = QStringLiteral("browserIconSize");
    static inline const QString kShowHiddenFilesKey = QStringLiteral("showHiddenFiles");
    static inline const QString kLastUsedViewKey = QStringLiteral("lastUsedView");
    static inline const QString kIconPreviewKey = QStringLiteral("iconPreview");
    static inline const QString kThumbnailsFolderName = QStringLiteral("thumbnails_icon");
    static inline const QString kServiceType = QStringLiteral("qdisk");
    static constexpr qint64 kDefaultMaxCacheSize = 1000;   // megabytes of 1,000,000 bytes
    static constexpr qint64 kDefaultIconSize = 180;
    static constexpr qint64 kDefaultLastUsedView = 1;
    static constexpr quint16 kDefaultAPIPort = 443;

    struct ViewSettings {
        qint64 maxCacheSize = kDefaultMaxCacheSize;
        qint64 applicationIconSize = kDefaultIconSize;
        qint64 browserIconSize = kDefaultIconSize;
        bool showHiddenFiles = false;
        qint64 lastUsedView = kDefaultLastUsedView;
        bool iconPreview = false;
    };

    // `cacheDirSource` names the sync service's cache folder (empty when unknown).
    QSNeoSpaceSharedConfig(std::function<QString()> cacheDirSource, Credentials credentials);
    QSNeoSpaceSharedConfig(const QSNeoSpaceSharedConfig&) = delete;
    QSNeoSpaceSharedConfig& operator=(const QSNeoSpaceSharedConfig&) = delete;

    ViewSettings viewSettings() const;
    // Changes the settings in memory and writes the six keys.
    void changeAndSave(const std::function<void(ViewSettings&)>& change);
    void saveSettings();

    // The cache folder once the service named it; empty before.
    QString cacheDir();
    QString thumbnailsBasePath();
    // Bytes below the cache and thumbnail folders.
    quint64 currentCacheSize();
    // Removes both folders with their contents.
    void cleanCache();

    // The request parameters completed with the account's and "service".
    QVariantMap parametersWithObjectsAndKeys(const QVariantMap& parameters) const;
    QString serviceType() const { return kServiceType; }
    std::optional<QString> username() const;
    QString uuid() const;
    // The user agent of the file space's requests.
    QString description() const;
    QString apiUrlString() const;
    quint16 apiPort() const;
    QUrl apiUrl() const;

private:
    void load();
    // The six keys the settings own, merged into the stored dictionary.
    static void writeView(QVariantMap& view, const ViewSettings& settings);

    std::function<QString()> m_cacheDirSource;
    Credentials m_credentials;
    platform::SettingsDomain m_domain;
    mutable QMutex m_mutex;
    ViewSettings m_settings;
    QString m_cacheDir;
};
