#pragma once

#include "core/server/QSSServer.h"
#include "platform/error/Error.h"
#include "platform/settings/SettingsDomain.h"

#include <QMutex>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

// The restore service's settings and credentials, one per process
// (sharedConfig()), and the server client's source of request parameters.
//
// The settings are the backup service's: its sub-dictionary "QBackupD" of the
// main application's settings domain (backed-up paths, exclusions, transfer
// limits, address). This service only reads them. It writes nothing to the
// domain, so the backup service's own state ("closedOk" and the rest) stays
// as that service left it; keys that are missing take this service's own
// defaults in memory.
//
// Credentials: the token, user name and device identifier come from the
// account dictionary, the password from setPasswd() or the keychain (never
// from a settings file), the client secret from a setting with a build-time
// default. None of them is ever logged. This service never asks the main
// application to sign in again.
//
// Thread-safe: every accessor may be called from any thread.
class QNeoRestoreConfig : public QSSRemoteServerParametersDelegate {
public:
    struct Dependencies {
        // The keychain item of the account.
        std::function<platform::Error(const QString& account, QString* password)> readPassword;
        // POSTs the form to "api/1/client_account_info"; the reply dictionary on status 200.
        std::function<std::optional<QVariantMap>(const QUrl& apiUrl, const QVariantMap& fields,
                                                 const QString& userAgent)>
            requestAccountInfo;
    };

    static inline const QString kSubDictionaryKey = QStringLiteral("QBackupD");
    static inline const QString kServiceType = QStringLiteral("qbackupd");
    static constexpr quint16 kQVDefaultAPIPort = 443;
    static constexpr double kTokenRequestTimeoutSeconds = 5.0;

    // Defaults of keys missing from "QBackupD".
    static constexpr qint64 kDefaultMaxParallelUpload = 2;
    static constexpr qint64 kDefaultMaxParallelDownload = 3;
    static constexpr quint64 kDefaultChunkSize = 3584000;
    // The values before (or without) "QBackupD".
    static constexpr qint64 kInitialMaxParallelUpload = 4;
    static constexpr qint64 kInitialMaxParallelDownload = 5;

    // The process's one configuration, loaded on first use.
    static QNeoRestoreConfig& shared();

    explicit QNeoRestoreConfig(Dependencies dependencies = defaultDependencies());
    static Dependencies defaultDependencies();

    // QSSRemoteServerParametersDelegate
    QString serviceType() override { return kServiceType; }
    QVariantMap parametersWithObjectsAndKeys(const QVariantMap& parameters) override;

    // Reads the path lists, the cursor and the chunk size again.
    void reload();
    // Forgets the address and port read so far, so the next read sees the settings.
    void clearCachedApiUrl();

    std::optional<QString> username();
    std::optional<QString> password();
    void setPasswd(const QString& password);
    std::optional<QString> authToken();
    QString uuid();
    QString userAgent();
    QString apiUrlString();
    quint16 apiPort();
    QUrl apiURL();

    QVariantMap backuppedPaths() const;
    QStringList excludedPaths() const;
    std::optional<QStringList> deletingExcludedPaths() const;
    qint64 currentPlistVersion() const;
    qint64 lastPlistVersion() const;
    qint64 cachedSnapshotCursor() const;
    quint64 chunkSize() const;
    qint64 maxParallelUpload() const;
    qint64 maxParallelDownload() const;
    bool closedOk() const;
    bool lastClosedOk() const;
    bool deleteIfMoveToExclusion() const;
    bool markAsDeletedAtStartup() const;
    bool useSSL() const;

private:
    struct Fields {
        std::optional<QString> username, password, uuid, authToken, apiUrlString;
        std::optional<quint16> apiPort;
        qint64 currentPlistVersion = 0, lastPlistVersion = 0, cachedSnapshotCursor = 1;
        quint64 chunkSize = 0;
        qint64 maxParallelUpload = kInitialMaxParallelUpload, maxParallelDownload = kInitialMaxParallelDownload;
        bool closedOk = false, lastClosedOk = false;
        bool deleteIfMoveToExclusion = false, markAsDeletedAtStartup = false, useSSL = true;
        std::optional<QStringList> deletingExcludedPaths = QStringList();
        QVariantMap backuppedPaths;
        QStringList excludedPaths;
    };
    void load();
    static void loadSubDictionary(const QVariant& entry, Fields& fields);
    Fields snapshot() const;
    std::optional<QString> accountString(const QString& key) const;

    Dependencies m_dependencies;
    platform::SettingsDomain m_domain;
    mutable QMutex m_mutex;
    Fields m_fields;   // guarded by m_mutex
};
