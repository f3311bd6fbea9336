#pragma once

#include "interfaces/BackupContract.h"
#include "core/config/ServiceConfig.h"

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
// Credentials as every service's (ServiceConfig). This service never asks the
// main application to sign in again.
//
// Thread-safe: every accessor may be called from any thread.
class QNeoRestoreConfig : public ServiceConfig {
public:
    static inline const QString kSubDictionaryKey = backupcontract::kSettingsKey;
    static inline const QString kServiceType = QStringLiteral("qbackupd");
    static constexpr quint16 kQVDefaultAPIPort = kDefaultAPIPort;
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

    // Reads the path lists, the cursor and the chunk size again.
    void reload();

    QString userAgent();
    // The settings' address, the current one in place of a retired one, the
    // service's default when the settings name none.
    QString apiUrlString();
    quint16 apiPort() { return portOf(apiUrlString()); }
    QUrl apiURL() { return urlWithPort(apiUrlString(), true); }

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

protected:
    QUrl tokenRequestUrl() override { return apiURL(); }
    QString tokenRequestUserAgent() override { return userAgent(); }

private:
    struct Fields {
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

    Fields m_fields;   // guarded by mutex()
};
