#pragma once

#include "services/common/ServiceConfig.h"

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
// Credentials and address as every service's (ServiceConfig): the address is
// the sync service's ("QSyncVaskD" / "qSyncVaskDUrl"), the token and user name
// come from the account dictionary, the password only from the keychain, the
// client secret from a setting; the service type is "qdisk". None of them is
// ever logged.
//
// Folders: the sync service's cache folder (asked of it once known) and the
// thumbnail folder "thumbnails_icon" beside it.
//
// Thread-safe.
class QSNeoSpaceSharedConfig : public ServiceConfig {
public:
    static inline const QString kSettingsKey = QStringLiteral("QuarnSpaceVask");
    static inline const QString kCacheSizeKey = QStringLiteral("cacheSize");
    static inline const QString kApplicationIconSizeKey = QStringLiteral("applicationIconSize");
    static inline const QString kBrowserIconSizeKey = QStringLiteral("browserIconSize");
    static inline const QString kShowHiddenFilesKey = QStringLiteral("showHiddenFiles");
    static inline const QString kLastUsedViewKey = QStringLiteral("lastUsedView");
    static inline const QString kIconPreviewKey = QStringLiteral("iconPreview");
    static inline const QString kThumbnailsFolderName = QStringLiteral("thumbnails_icon");
    static inline const QString kSyncSettingsKey = QStringLiteral("QSyncVaskD");
    static inline const QString kSyncUrlKey = QStringLiteral("qSyncVaskDUrl");
    static inline const QString kServiceType = QStringLiteral("qdisk");
    static constexpr qint64 kDefaultMaxCacheSize = 1000;   // megabytes of 1,000,000 bytes
    static constexpr qint64 kDefaultIconSize = 180;
    static constexpr qint64 kDefaultLastUsedView = 1;
    static constexpr double kTokenRequestTimeoutSeconds = 5;

    struct ViewSettings {
        qint64 maxCacheSize = kDefaultMaxCacheSize;
        qint64 applicationIconSize = kDefaultIconSize;
        qint64 browserIconSize = kDefaultIconSize;
        bool showHiddenFiles = false;
        qint64 lastUsedView = kDefaultLastUsedView;
        bool iconPreview = false;
    };

    // `cacheDirSource` names the sync service's cache folder (empty when unknown).
    explicit QSNeoSpaceSharedConfig(std::function<QString()> cacheDirSource,
                                    Dependencies dependencies = systemDependencies(kTokenRequestTimeoutSeconds));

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

    // The user agent of the file space's requests.
    QString description();
    QString apiUrlString();
    quint16 apiPort();
    QUrl apiUrl();

protected:
    QUrl tokenRequestUrl() override { return apiUrl(); }
    QString tokenRequestUserAgent() override { return description(); }

private:
    void load();
    // The six keys the settings own, merged into the stored dictionary.
    static void writeView(QVariantMap& view, const ViewSettings& settings);

    std::function<QString()> m_cacheDirSource;
    ViewSettings m_settings;
    QString m_cacheDir;
};
