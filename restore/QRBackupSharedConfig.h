#pragma once

#include "platform/settings/SettingsDomain.h"
#include "core/config/ServiceConfig.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

// The restore application's configuration, one per process (shared()).
//
// Its own browser settings live in the dictionary "QuarnRestoreVask" of the
// application's own settings domain (written in one locked update, so keys
// it does not know, and other keys of the domain, are kept on save). The
// account, the address of the backup service ("qBackupDUrl" of "QBackupD" in
// the main application's settings domain, read only) and the credentials are
// those of every service (ServiceConfig): password from the keychain, client
// secret from a setting, nothing of them logged. As the parameters delegate
// of a file-space server client it adds the credentials to each request.
class QRBackupSharedConfig : public ServiceConfig {
public:
    static inline const QString kSettingsKey = QStringLiteral("QuarnRestoreVask");
    static inline const QString kServiceType = QStringLiteral("qdisk");
    static constexpr qint64 kDefaultMaxCacheSize = 1000;
    static constexpr qint64 kDefaultIconSize = 180;
    static constexpr qint64 kDefaultLastUsedView = 1;
    static constexpr double kTokenRequestTimeoutSeconds = 10.0;
    static inline const QString kThumbnailsFolderName = QStringLiteral("thumbnails_icon");

    struct Settings {
        qint64 maxCacheSize = kDefaultMaxCacheSize;
        qint64 applicationIconSize = kDefaultIconSize;
        qint64 browserIconSize = kDefaultIconSize;
        bool showHiddenFiles = false;
        // Empty when the stored value is no integer.
        std::optional<qint64> lastUsedView = kDefaultLastUsedView;
        bool iconPreview = false;
    };

    // Made on first use, with the restore service's cache folder.
    static QRBackupSharedConfig& shared();

    // Reads its settings and writes the complete dictionary back when a key was missing.
    explicit QRBackupSharedConfig(std::optional<QString> cacheDir, Dependencies dependencies = defaultDependencies());
    static Dependencies defaultDependencies();

    Settings settings() const;
    void setSettings(const Settings& settings);
    void saveSettings();

    // The restore service's cache folder, and "thumbnails_icon" beside it.
    std::optional<QString> cacheDir() const { return m_cacheDir; }
    QString thumbnailsBasePath() const;

    QString apiUrlString();
    quint16 apiPort() { return portOf(apiUrlString()); }
    // Always with an explicit port.
    QUrl apiUrl() { return urlWithPort(apiUrlString(), true); }
    // Names the program and its version, never the account.
    QString userAgent() const;

protected:
    QUrl tokenRequestUrl() override { return apiUrl(); }
    QString tokenRequestUserAgent() override { return userAgent(); }

private:
    // True when a key was missing and the dictionary must be written.
    bool load();

    platform::SettingsDomain m_ownDomain{platform::kQuarnRestoreDomain};
    std::optional<QString> m_cacheDir;
    Settings m_settings;   // guarded by mutex()
};
