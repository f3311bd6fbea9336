#pragma once

#include "core/net/QVNetworkRequestManager.h"
#include "interfaces/SyncContract.h"
#include "core/config/ServiceAddress.h"
#include "core/config/ServiceConfig.h"

#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

// The sync service's settings and credentials: one per process (shared()),
// handed to everything in the service that needs it.
//
// The settings live in the main application's settings domain: a few
// top-level keys, the account dictionary "QuarnVask Account Info" (read, never
// written) and the service's own sub-dictionary "QSyncVaskD". Loading fills
// every missing key of the sub-dictionary with its default and writes it back;
// every write is a read-modify-write of the shared file under its lock, so the
// keys other programs keep there are never lost.
//
// Credentials as every service's (ServiceConfig); when the user name or
// password is missing the main application is asked to sign in again. The
// user agent names no user.
//
// Thread-safe: every function may be called from any thread.
class QSyncConfig : public ServiceConfig {
public:
    // What the sub-dictionary holds, as the last load, reload or change left it.
    struct Settings {
        QVariantMap localSyncPaths;        // remote folder -> local folder, both standardised
        QStringList exclusionsSyncPaths;   // remote paths as the callers gave them
        std::optional<QString> conflictResolutionMode = QStringLiteral("kQVUnHandled");
        qint64 currentPlistVersion = 0;
        qint64 lastPlistVersion = 0;
        qint64 maxParallelUpload = 4;
        qint64 maxParallelDownload = 10;
        quint64 chunkSize = 0;
        qint64 cachedSnapshotCursor = 0;
        bool closedOk = false;
        bool lastClosedOk = false;
        bool useSSL = true;
        bool useResumable = true;
        bool useGzip = false;
        bool debugLog = false;
    };

    static inline const QString kSubDictionaryKey = synccontract::kSettingsKey;
    static inline const QString kServiceType = QStringLiteral("qdisk");
    static inline const QString kDefaultConflictResolutionMode = QStringLiteral("kQVUnHandled");
    // The address that replaces one of the service's former addresses found in the settings.
    static inline const QString kDefaultApiUrl = serviceaddress::kCurrentServiceUrl;
    static constexpr quint64 kDefaultChunkSize = 2048000;

    // Addresses of the service's earlier deployments, read as kDefaultApiUrl.
    static inline const QStringList kFormerServiceUrls{QStringLiteral("https://api.quarndrive-vask.com"),
                                                       QStringLiteral("https://vask.veltranic.com"),
                                                       QStringLiteral("https://qsync.veltranic.com")};
    // The request layer's default: the sync service's token request sets no time-out of its own.
    static constexpr double kTokenRequestTimeoutSeconds = QVNetworkRequestManager::kDefaultRequestTimeout;

    // The process's one configuration, loaded on first use.
    static QSyncConfig& shared();
    static Dependencies defaultDependencies();

    // Loads the settings (and writes the missing defaults back) at once.
    explicit QSyncConfig(Dependencies dependencies = defaultDependencies());

    // Re-reads the sync folders, exclusions, conflict mode, cursor and chunk size.
    void reload();
    // Writes the keys the service owns back into "QSyncVaskD".
    void save();

    Settings settings() const;
    // Changes the settings in memory and saves them, in one step that no
    // other change of this process interleaves with.
    void changeAndSave(const std::function<void(Settings&)>& change);
    // Changes the settings in memory only.
    void change(const std::function<void(Settings&)>& change);

    QString userAgent() const;
    std::optional<QString> apiUrlString() { return storedApiUrlString(); }
    quint64 apiPort() { return portOf(apiUrlString().value_or(QString())); }
    QUrl apiURL() { return urlWithPort(apiUrlString().value_or(QString()), settings().useSSL); }

protected:
    QUrl tokenRequestUrl() override { return apiURL(); }
    QString tokenRequestUserAgent() override { return userAgent(); }

private:
    void load();
    static void applyStoredSettings(QVariantMap& sub, const QVariantMap& domain, Settings& settings);
    static void applyDamagedSettings(Settings& settings);
    static QVariantMap firstSubDictionary(const QVariantMap& domain, const Settings& settings);
    static void writeOwnedKeys(QVariantMap& sub, const Settings& settings);
    void saveLocked(const Settings& settings);

    Settings m_settings;         // guarded by mutex()
    QMutex m_saveMutex;          // one change-and-save at a time
};
