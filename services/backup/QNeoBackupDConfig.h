#pragma once

#include "core/server/QSSServer.h"
#include "services/common/ServiceAddress.h"
#include "services/common/ServiceCredentials.h"
#include "platform/error/Error.h"
#include "platform/settings/SettingsDomain.h"

#include <QMutex>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

// The backup service's settings and credentials, one per process
// (sharedConfig()), shared by everything in the service.
//
// Settings live in the main application's settings domain: a few top-level
// keys, the account dictionary "QuarnVask Account Info" (read, never written)
// and the service's own sub-dictionary "QBackupD", whose missing keys get
// their defaults written back when the configuration loads. Every write is a
// read-modify-write of the shared file under its lock, so the main
// application's keys are never lost.
//
// Credentials: the token and user name come from the account dictionary, the
// password only from the keychain (never from a settings file), and the
// client secret from a setting with a build-time default. None of them is
// ever written to a log. When the user name or password is missing the main
// application is asked once to sign in again ("kQuarnReAuthentication"),
// until it sets the top-level "Quarn ReAuth" guard back to true.
//
// Thread-safe: every accessor may be called from any thread.
class QNeoBackupDConfig : public QSSRemoteServerParametersDelegate {
public:
    // What the configuration reaches outside the settings file; tests give fakes.
    struct Dependencies {
        // The keychain item of the account (service "com.veltranic.QuarnDrive-Vask").
        std::function<platform::Error(const QString& account, QString* password)> readPassword;
        // POSTs the form to "api/1/client_account_info"; the reply dictionary
        // when the status is 200, nothing otherwise.
        std::function<std::optional<QVariantMap>(const QUrl& apiUrl, const QVariantMap& fields,
                                                 const QString& userAgent)>
            requestAccountInfo;
        // Posts a plain-name distributed notification.
        std::function<void(const QString& name)> postNotification;
    };

    static inline const QString kSubDictionaryKey = QStringLiteral("QBackupD");
    static inline const QString kAccountInfoKey = QStringLiteral("QuarnVask Account Info");
    static inline const QString kReAuthKey = QStringLiteral("Quarn ReAuth");
    static inline const QString kReAuthenticationNotification = QStringLiteral("kQuarnReAuthentication");
    static inline const QString kClientSecretKey = servicecredentials::kClientSecretKey;
    static inline const QString kKeychainService = servicecredentials::kKeychainService;
    static inline const QString kServiceType = QStringLiteral("qbackupd");
    // The service URL that replaces a retired one found in the settings.
    static inline const QString kCurrentServiceUrl = serviceaddress::kCurrentServiceUrl;

    static constexpr qint64 kDefaultChunkSize = 2048000;
    static constexpr qint64 kDefaultUploadTimeout = 90;
    static constexpr qint64 kDefaultMaxParallel = 10;
    static constexpr qint64 kDefaultOverrideUpload = 2;
    static constexpr qint64 kDefaultBaseTime = 900;
    static constexpr quint16 kDefaultApiPort = 443;

    // The process's one configuration, loaded on first use.
    static QNeoBackupDConfig& sharedConfig();

    // Loads the settings (and writes missing defaults) at once.
    explicit QNeoBackupDConfig(Dependencies dependencies = defaultDependencies());
    static Dependencies defaultDependencies();

    // QSSRemoteServerParametersDelegate
    QString serviceType() override { return kServiceType; }
    QVariantMap parametersWithObjectsAndKeys(const QVariantMap& parameters) override;

    // Re-reads the path lists, the cursor, chunk size and time-out.
    void reloadSettings();
    // Writes the service-owned keys back into "QBackupD".
    void saveSettings();
    // Forgets the cached API URL and port, so the next read sees the settings.
    void clearCachedApiUrl();

    // The credentials as loaded or fetched so far, without fetching or asking.
    std::optional<QString> storedUsername() const;
    std::optional<QString> storedAuthToken() const;
    std::optional<QString> storedUuid() const;

    std::optional<QString> username();
    std::optional<QString> password();
    void setPasswd(const QString& password);
    std::optional<QString> authToken();
    QString uuid();
    QString userAgent();
    std::optional<QString> apiUrlString();
    quint16 apiPort();
    QUrl apiUrl();
    // Never logged.
    QString clientSecret() const;

    // Stored values as the last load left them.
    QVariantMap backuppedPaths() const;
    void setBackuppedPaths(const QVariantMap& paths);
    QStringList excludedPaths() const;
    void setExcludedPaths(const QStringList& paths);
    QStringList deletingExcludedPaths() const;
    qint64 cachedSnapshotCursor() const;
    void setCachedSnapshotCursor(qint64 cursor);
    bool closedOk() const;
    void setClosedOk(bool closedOk);
    bool lastClosedOk() const;
    qint64 currentPlistVersion() const;
    qint64 lastPlistVersion() const;
    qint64 chunkSize() const;
    qint64 uploadTimeout() const;
    qint64 maxParallelUpload() const;
    qint64 maxParallelDownload() const;
    bool maxParallelUpload_override() const;
    qint64 override_upload() const;
    QStringList specPaths() const;
    bool loopPathsInDevices() const;
    bool loopPathsInNetworkDevices() const;
    qint64 baseTime() const;
    bool deleteIfMoveToExclusion() const;
    bool markAsDeletedAtStartup() const;
    bool useSSL() const;
    bool useResumable() const;
    bool useGzip() const;
    bool debugLog() const;

private:
    struct Fields {
        std::optional<QString> password, username, uuid, apiUrlString, authToken;
        std::optional<quint16> apiPort;
        qint64 currentPlistVersion = 0, lastPlistVersion = 0;
        qint64 chunkSize = kDefaultChunkSize, uploadTimeout = kDefaultUploadTimeout;
        qint64 maxParallelUpload = kDefaultMaxParallel, maxParallelDownload = kDefaultMaxParallel;
        bool maxParallelUpload_override = true;
        QVariantMap backuppedPaths;
        QStringList excludedPaths, deletingExcludedPaths;
        qint64 cachedSnapshotCursor = 1;
        bool loopPathsInDevices = true, loopPathsInNetworkDevices = true;
        qint64 baseTime = kDefaultBaseTime;
        bool closedOk = false, lastClosedOk = false;
        bool deleteIfMoveToExclusion = false, markAsDeletedAtStartup = false;
        bool useSSL = true, useResumable = true, useGzip = false, debugLog = false;
        QStringList specPaths{QStringLiteral("hipaa"), QStringLiteral("mpbak")};
        qint64 override_upload = kDefaultOverrideUpload;
    };
    void load();
    static void loadAccount(const QVariantMap& domain, Fields& fields);
    static void applyStoredSettings(QVariantMap& sub, const QVariantMap& domain, Fields& fields);
    static QVariantMap defaultSettings(const QVariantMap& domain, const Fields& fields);
    static void writeOwnedKeys(QVariantMap& sub, const Fields& fields);
    // A consistent copy of the fields.
    Fields snapshot() const;
    // The credential of the account dictionary, or the re-authentication request.
    std::optional<QString> credential(const QString& key, const QString& missingMessage);
    std::optional<QString> accountString(const QString& key) const;
    void requestReAuthentication(const QString& missingMessage);

    Dependencies m_dependencies;
    platform::SettingsDomain m_domain;
    mutable QMutex m_mutex;
    Fields m_fields;   // guarded by m_mutex
};
