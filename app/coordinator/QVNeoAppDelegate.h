#pragma once

#include "app/coordinator/QVShareNeoFunctions.h"
#include "app/coordinator/QVSharedNeoData.h"
#include "app/coordinator/StartupLevelActions.h"

#include "platform/dispatch/DispatchQueue.h"

#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

class QVNeoLoginItems;
class QVNeoResourcesInstaller;
class Reachability;

// The non-visual half of the application delegate: the start-up level
// machine, the start-up configuration and its migrations, the install step of
// level 4 and the standard exclusions. The windows plug in through
// StartupLevelActions; the tray application's delegate owns one of these.
//
// The level machine: a procedure that moves the machine sets the level and
// then calls checkNetworkStatus(), which runs the current level on a worker
// thread while the network is there and the cloud service is on. A level
// runs at most once at a time: a run holds the level's token until the
// machine moves to another level, or until the network or the cloud goes
// away (so the level runs again when they come back). Reruns of a level that
// is resting (waiting for the user, or done) change nothing.
//
// Thread-safe. levelChanged is emitted on the thread that moved the level;
// connect with a queued connection to update windows.
class QVNeoAppDelegate : public QObject {
    Q_OBJECT

public:
    // What the build and the package say about this release (read by the
    // start-up configuration).
    struct BundleInfo {
        std::optional<QString> bundleVersion;
        std::optional<QString> cloneVersion;
        static BundleInfo ofThisBuild();
    };

    struct Dependencies {
        StartupLevelActions* actions = nullptr;
        QVNeoResourcesInstaller* installer = nullptr;
        QVNeoLoginItems* loginItems = nullptr;
        QVSharedNeoData* data = &QVSharedNeoData::sharedInstance();
        QVShareNeoFunctions::PasswordReader readPassword = QVShareNeoFunctions::keychainReader();
        // Starts or stops the report timer.
        std::function<void()> updateNotificationTimer;
        BundleInfo bundle = BundleInfo::ofThisBuild();
        std::chrono::milliseconds registrationRetryDelay{5000};
        std::chrono::milliseconds reauthenticationRestartDelay{300};
    };

    static constexpr int kLevelReauthentication = -1;
    static constexpr int kLevelSignIn = 0;
    static constexpr int kLevelMenuBar = 1;
    static constexpr int kLevelUpgrades = 2;
    static constexpr int kLevelAccountInfo = 3;
    static constexpr int kLevelInstall = 4;
    static constexpr int kLevelDevicePresence = 5;
    static constexpr int kLevelWelcome = 6;
    static constexpr int kLevelRegistration = 7;
    static constexpr int kLevelUsedSize = 8;
    static constexpr int kLevelTaskList = 9;
    static constexpr int kLevelScheduler = 10;
    static constexpr int kLevelDone = 11;
    static constexpr int kLevelRegistrationFailed = 101;

    explicit QVNeoAppDelegate(Dependencies dependencies, QObject* parent = nullptr);
    // Waits for level runs in progress; delayed ones are dropped.
    ~QVNeoAppDelegate() override;
    // Starts no more level work and waits for the work in flight (running the
    // main thread's events meanwhile when called on it). Level work calls into
    // the actions and the account steps: they must outlive this call. Runs again
    // harmlessly; the destructor runs it too.
    void close();

    // --- level machine (QVNeoAppDelegateLevels.cpp) ---
    int startOperationLevel() const;
    void setStartOperationLevel(int level);
    int applicationRunLevel() const { return startOperationLevel(); }
    bool worldReachability() const { return m_worldReachability; }
    CloudStatus cloudReachability() const { return m_cloudReachability; }
    // Written by the cloud-status poll.
    void setCloudReachability(CloudStatus status) { m_cloudReachability = status; }
    bool isReauthState() const { return m_isReauthState; }
    // The monitor checkNetworkStatus() asks; none counts as offline.
    void setInternetReachable(Reachability* reachability);

    void checkNetworkStatus();
    void dispatchApplicationLevel();
    void executeApplicationLevel();
    void runUpgrades();
    // The services ask for new credentials.
    void reAuthentication();
    // The account information came back with an error text.
    void accountInfoAnsweredWithError();
    void reauthProcedure();
    void loginProcedureReturnOk();

    // --- start-up configuration (QVNeoAppDelegateConfiguration.cpp) ---
    void loadConfiguration();
    bool debugLog() const { return m_debugLog; }
    std::optional<qint64> plistVersion() const { return m_plistVersion; }
    std::optional<qint64> currentVersion() const { return m_currentVersion; }
    std::optional<qint64> oldCloneVersion() const { return m_oldCloneVersion; }
    std::optional<qint64> newCloneVersion() const { return m_newCloneVersion; }
    // For the upgrade steps when the configuration did not run.
    void setPlistVersion(std::optional<qint64> version) { m_plistVersion = version; }

    // --- install at start-up (QVNeoAppDelegateInstall.cpp) ---
    void installResources();
    void cleanUpOldVersions();

    // --- standard exclusions (QVNeoAppDelegateExclusions.cpp) ---
    QStringList getStandardExclusions(const QString& standardRoot, const QString& localRoot) const;
    std::optional<QVariantMap> backuppedPaths() const;
    QStringList excludedBackupPaths() const;

signals:
    void levelChanged(int level);

private:

    bool beginLevel(int level);
    void endLevelRun(int level);
    void releaseRestingLevel();
    void runLevelWork(int level);
    void finishImmediateLevel(int level);
    void scheduleRegistrationRetry();
    void restartAfterReauthentication();
    void scheduleDelayed(std::chrono::milliseconds delay, std::function<void()> work);
    void runOnMainThread(const std::function<void()>& work);
    bool enterBlock();
    void leaveBlock();

    void restoreAccountInfo(const QVariantMap& stored);
    void completeApiAddress();
    void completeLoginItem();
    void recordBuildNumbers();
    void applyUpgradeMigrations();

    Dependencies m_deps;
    Reachability* m_internetReachable = nullptr;

    mutable QMutex m_levelMutex;
    int m_level = kLevelSignIn;
    QSet<int> m_running;   // levels whose executor is in the level now
    QSet<int> m_entered;   // levels run since the machine last moved
    std::atomic<bool> m_backupInfoRegistrationScheduled{false};

    std::atomic<bool> m_worldReachability{false};
    std::atomic<CloudStatus> m_cloudReachability{kCloudConnecting};
    std::atomic<bool> m_isReauthState{false};

    std::atomic<bool> m_debugLog{false};
    std::optional<qint64> m_plistVersion;
    std::optional<qint64> m_currentVersion;
    std::optional<qint64> m_oldCloneVersion;
    std::optional<qint64> m_newCloneVersion;

    // Blocks handed to queues that have not finished yet.
    std::mutex m_blocksMutex;
    std::condition_variable m_blocksDone;
    int m_blocksInFlight = 0;
    bool m_closing = false;
    QList<platform::DispatchQueue::Delayed> m_delayed;
};
