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
// Credentials: the token and user name come from the account dictionary, the
// password from setPasswd() or else from the keychain item of the account
// (never from a settings file). When the user name or password is missing the
// main application is asked to sign in again ("kQuarnReAuthentication") once,
// until it sets the top-level "Quarn ReAuth" back to true. No credential is
// ever written to a log, and the user agent names no user.
//
// Thread-safe: every function may be called from any thread.
class QSyncConfig : public QSSRemoteServerParametersDelegate {
public:
    // What the configuration reaches outside the settings file; tests give fakes.
    struct Dependencies {
        // The keychain item of the account (service kKeychainService).
        std::function<platform::Error(const QString& account, QString* password)> readPassword;
        // POSTs the form to "api/1/client_account_info"; the reply dictionary
        // when the status is 200, nothing otherwise.
        std::function<std::optional<QVariantMap>(const QUrl& apiUrl, const QVariantMap& fields,
                                                 const QString& userAgent)>
            requestAccountInfo;
        // Posts a distributed notification without object or user information.
        std::function<void(const QString& name)> postNotification;
    };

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

    static inline const QString kSubDictionaryKey = QStringLiteral("QSyncVaskD");
    static inline const QString kAccountInfoKey = QStringLiteral("QuarnVask Account Info");
    static inline const QString kUsernameKey = QStringLiteral("Quarn Username");
    static inline const QString kTokenKey = QStringLiteral("Quarn Token");
    static inline const QString kReAuthKey = QStringLiteral("Quarn ReAuth");
    static inline const QString kReAuthenticationNotification = QStringLiteral("kQuarnReAuthentication");
    static inline const QString kClientSecretKey = QStringLiteral("QuarnClientSecret");
    static inline const QString kKeychainService = QStringLiteral("com.veltranic.QuarnDrive-Vask");
    static inline const QString kServiceType = QStringLiteral("qdisk");
    static inline const QString kDefaultConflictResolutionMode = QStringLiteral("kQVUnHandled");
    // The address that replaces one of the service's former addresses found in the settings.
    static inline const QString kDefaultApiUrl = QStringLiteral("https://vask-api.veltranic.com:443");
    static constexpr quint16 kDefaultAPIPort = 443;
    static constexpr quint64 kDefaultChunkSize = 2048000;

    // The process's one configuration, loaded on first use.
    static QSyncConfig& shared();
    static Dependencies defaultDependencies();

    // Loads the settings (and writes the missing defaults back) at once.
    explicit QSyncConfig(Dependencies dependencies = defaultDependencies());

    // QSSRemoteServerParametersDelegate
    QString serviceType() override { return kServiceType; }
    QVariantMap parametersWithObjectsAndKeys(const QVariantMap& parameters) override;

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

    std::optional<QString> username();
    std::optional<QString> password();
    void setPasswd(const QString& password);
    std::optional<QString> authToken();
    QString uuid();
    QString userAgent() const;
    std::optional<QString> apiUrlString();
    quint64 apiPort();
    QUrl apiURL();
    // Never logged.
    QString clientSecret() const;

    // As loaded, without fetching or asking.
    std::optional<QString> storedUsername() const;
    std::optional<QString> storedAuthToken() const;

private:
    struct Credentials {
        std::optional<QString> username, password, uuid, authToken, apiUrlString;
        std::optional<quint16> apiPort;
    };

    void load();
    static void loadAccount(const QVariantMap& domain, Credentials& credentials);
    static void applyStoredSettings(QVariantMap& sub, const QVariantMap& domain, Settings& settings);
    static void applyDamagedSettings(Settings& settings);
    static QVariantMap firstSubDictionary(const QVariantMap& domain, const Settings& settings);
    static void writeOwnedKeys(QVariantMap& sub, const Settings& settings);
    void saveLocked(const Settings& settings);
    // The credential from memory or the account dictionary, else the re-authentication request.
    std::optional<QString> accountCredential(std::optional<QString> Credentials::*field, const QString& key);
    void askForSignIn();

    Dependencies m_dependencies;
    platform::SettingsDomain m_domain;
    mutable QMutex m_mutex;
    Settings m_settings;         // guarded by m_mutex
    Credentials m_credentials;   // guarded by m_mutex
    QMutex m_saveMutex;          // one change-and-save at a time
};
