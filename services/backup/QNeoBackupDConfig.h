#pragma once

#include "interfaces/BackupContract.h"
#include "core/config/ServiceAddress.h"
#include "core/config/ServiceConfig.h"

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
// Credentials as every service's (ServiceConfig); when the user name or
// password is missing the main application is asked to sign in again.
//
// Thread-safe: every accessor may be called from any thread.
class QNeoBackupDConfig : public ServiceConfig {
public:
    static inline const QString kSubDictionaryKey = backupcontract::kSettingsKey;
    static inline const QString kServiceType = QStringLiteral("qbackupd");
    // The service URL that replaces a retired one found in the settings.
    static inline const QString kCurrentServiceUrl = serviceaddress::kCurrentServiceUrl;

    static constexpr qint64 kDefaultChunkSize = 2048000;
    static constexpr qint64 kDefaultUploadTimeout = 90;
    static constexpr qint64 kDefaultMaxParallel = 10;
    static constexpr qint64 kDefaultOverrideUpload = 2;
    static constexpr qint64 kDefaultBaseTime = 900;
    static constexpr quint16 kDefaultApiPort = kDefaultAPIPort;
    static constexpr double kTokenRequestTimeoutSeconds = 5.0;

    // The process's one configuration, loaded on first use.
    static QNeoBackupDConfig& sharedConfig();

    // Loads the settings (and writes missing defaults) at once.
    explicit QNeoBackupDConfig(Dependencies dependencies = defaultDependencies());
    static Dependencies defaultDependencies();

    // The request parameters of every call (ServiceConfig's).
    QVariantMap parametersWithObjectsAndKeys(const QVariantMap& parameters) override;

    // Re-reads the path lists, the cursor, chunk size and time-out, and the
    // client secret at its next use.
    void reloadSettings();
    // Writes the service-owned keys back into "QBackupD".
    void saveSettings();

    QString userAgent();
    std::optional<QString> apiUrlString() { return storedApiUrlString(); }
    quint16 apiPort() { return portOf(apiUrlString().value_or(QString())); }
    QUrl apiUrl() { return urlWithPort(apiUrlString().value_or(QString()), useSSL()); }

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

protected:
    QUrl tokenRequestUrl() override { return apiUrl(); }
    QString tokenRequestUserAgent() override { return userAgent(); }

private:
    struct Fields {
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
    static void applyStoredSettings(QVariantMap& sub, const QVariantMap& domain, Fields& fields);
    static QVariantMap defaultSettings(const QVariantMap& domain, const Fields& fields);
    static void writeOwnedKeys(QVariantMap& sub, const Fields& fields);
    // A consistent copy of the fields.
    Fields snapshot() const;

    Fields m_fields;   // guarded by mutex()
};
