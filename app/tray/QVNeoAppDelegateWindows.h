#pragma once

#include "app/coordinator/QVNeoAppDelegate.h"
#include "app/coordinator/StartupLevelActions.h"
#include "app/menu/AccountLinks.h"
#include "app/menu/AccountStripState.h"
#include "app/menu/MainPane.h"

#include "platform/bus/DistributedNotificationCenter.h"

#include <QObject>
#include <QPair>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AQVExclusionsNeoWndController;
class AccountLevelSteps;
class EventMonitor;
class InterfaceTheme;
class MenubarNeoController;
class QBackupXPCClient;
class QNeoBackupDClient;
class QVBackupDNeoController;
class QVIntroNeoController;
class QVAccountNeoController;
class QVMenuNeoController;
class QVNeoBackupReports;
class QVNeoHelpController;
class QVNewPanelViewController;
class QVPreferencesBusServices;
class QVPreferencesNeoController;
class QVQuarnPreferencesNeo;
class QVQuarnNeoClone;
class QVWelcomeNeo;
class QMessageBox;
class QSNeoSpaceSharedConfig;
class QVSpaceNeoController;
class Reachability;

namespace platform {
class SettingsDomain;
}

// The visible half of the application delegate: it owns the coordinator's
// level machine and gives it the windows (StartupLevelActions), puts the
// application into the tray, shows and hides the main window, switches its
// panes, carries out what its links ask, and listens to the services'
// announcements on the session bus.
//
// Lives on the main thread. The level machine calls the StartupLevelActions
// methods from its worker threads; every one that touches a window hands the
// work to the main thread. Nothing here waits for a service or the network
// on the main thread: service calls go through QNeoBackupDClient (worker threads,
// short limits) and the account steps start their own requests.
class QVNeoAppDelegateWindows : public QObject, public StartupLevelActions {
    Q_OBJECT
public:
    struct Dependencies {
        // The account API client; none while it is not built in (start-up
        // then waits for the cloud status).
        AccountLevelSteps* accountSteps = nullptr;
        std::shared_ptr<QBackupXPCClient> backupClient;
        QVSharedNeoData* data = &QVSharedNeoData::sharedInstance();
        // The installer of level 4 and the login item; none in tests.
        QVNeoResourcesInstaller* installer = nullptr;
        QVNeoLoginItems* loginItems = nullptr;
        // False on desktops without a tray: the main window is then an
        // ordinary window, shown at launch.
        bool trayAvailable = true;
        // Installs the reachability monitor; tests give none.
        bool watchNetwork = true;
        // The folders the user chooses for the first backup (included,
        // excluded); none when the choice was cancelled. None: the backup
        // selection window.
        std::function<std::optional<QPair<QStringList, QStringList>>()> chooseBackupFolders;
        // Asks whether to back up the practice data found at level 6. None: an alert.
        std::function<bool()> askMacPracticeInclusions;
        // Where the practice-data volume is looked for. Empty: the platform's mount folders.
        QStringList practiceMountFolders;
        // The folder below which the practice data's preferences are looked for,
        // when the volume has no "Databases" folder; none when the choice was
        // cancelled. None: a folder dialog.
        std::function<std::optional<QString>()> chooseMacPracticePreferencePath;
        // Makes the practice-data folders and their parents readable for this
        // user when they are not (the question, then the privileged step).
        // None: the question "Change folders permissions" and the helper through pkexec.
        std::function<void(const QStringList& folders, const QStringList& parents)> askFolderPermissions;
        // Removes this user's keychain item. None: the desktop's keychain.
        std::function<void(const QString& account)> removeKeychainItem;
        // The file space's settings, made on first use; none leaves the
        // preferences without the file-space cache.
        std::function<QSNeoSpaceSharedConfig*()> spaceConfig;
        // Makes the Space pane, put in place with the other panes at level 1
        // (its Open link asks for the file-space browser). None: a placeholder.
        std::function<QVSpaceNeoController*()> makeSpacePane;
    };

    static constexpr int kBackupCallTimeoutMs = 3000;

    explicit QVNeoAppDelegateWindows(Dependencies dependencies, QObject* parent = nullptr);
    ~QVNeoAppDelegateWindows() override;

    // The launch sequence (once).
    void applicationDidFinishLaunching();

    QVNeoAppDelegate& coordinator() { return *m_coordinator; }
    MenubarNeoController* menubarController() const { return m_menubarController; }
    QVNewPanelViewController* panelController() const { return m_panelController.get(); }
    QVAccountNeoController* accountController() const { return m_accountController; }
    QVMenuNeoController* menuController() const { return m_menuController; }
    QVQuarnNeoClone* cloneController() const { return m_cloneController; }
    // The one backup status panel and the intro page; none before level 1.
    QVBackupDNeoController* backupController() const { return m_backupController; }
    QVIntroNeoController* introController() const { return m_introController; }
    QNeoBackupDClient* backupClient() const { return m_backupControl.get(); }
    bool isMenuBarAllocated() const { return m_menuBarAllocated; }
    bool isDarkMode() const { return m_isDarkMode; }
    // The text of the last information box shown (tests read it).
    QString lastNotice() const { return m_lastNotice; }
    // The stored backup selection holds no folder.
    bool nothingSelected() const { return m_nothingSelected; }

    // The status popover (the main window at the tray icon).
    void togglePopover();
    void showPopover();
    // Another start of the application asked to see it: the sign-in window
    // while it is open, else the main window.
    void showOnRequest();
    void closePopover();
    // The side menu chose a pane (tags 9 to 15; others change nothing).
    void menuChanged(int tag);
    void introRequested();
    void showHelpWindow();
    // Re-reads the stored account information into the account strip.
    void updateAccountInfo();
    void performLinkAction(LinkAction action);

    // --- preferences (QVNeoAppDelegatePreferences.cpp) ---
    // An option of the general pane or the tray menu ({"menuItem": 20 to 25}).
    void menuRequested(const QVariantMap& userInfo);
    // The preferences window; one at a time.
    void openPreferences();
    QVPreferencesNeoController* preferencesController() const;
    QVQuarnPreferencesNeo* prefsController() const { return m_prefsController; }
    // Ends the application: windows away, services' connections closed.
    void quitProcedure();

    // --- welcome flow (QVNeoAppDelegateWelcome.cpp) ---
    void showWelcomeScreenForLevel(int level);
    QVWelcomeNeo* welcomeScreen() const;
    void welcomeProcedureReturnCancel();
    void welcomeProcedureReturnBackupNow();
    void welcomeProcedureReturnCustom();
    void welcomeProcedureEnd();
    void loginProcedureReturnCancel() { quitProcedure(); }

    // --- disconnection (QVNeoAppDelegateDisconnect.cpp) ---
    // Asks whether to disconnect this device (or only to sign in again) and does it.
    void disconnectFromDevice();
    // The menus' "Disconnect…": the main window goes, then the question comes
    // (after the menu has closed), when an account is signed in.
    void askToDisconnect();
    // The confirmation while it is shown (tests answer it).
    QMessageBox* disconnectAlert() const;
    // The alert's "re-authenticate only" checkbox changed.
    void handleReauthendicate();
    // The work after the user confirmed: the keychain item and the token
    // only, or (fullLogout) everything this application stored for the
    // account; then the sign-in form.
    void disconnectDevice(bool fullLogout);

    // StartupLevelActions
    void welcomeProcedureForLevel(int level) override;
    void allocMenuBar() override;
    void retrieveClientAccountInfo() override;
    void checkDevicePresence() override;
    void registerAccessAndUpdate() override;
    void scheduleBackupInfoRegistration() override;
    void retrieveUsedSizeInfo() override;
    void retrieveTaskList() override;
    void attachCloneDaemon() override;
    void updateCloudStatus(bool online, CloudStatus status) override;
    void closeServiceConnections() override;
    void watchRestoreApp() override;

signals:
    // A link asked for a web page (opened in the browser unless a test listens instead).
    void webPageRequested(const QUrl& url);
    // A link asked for the file-space browser (its owner shows it).
    void spaceBrowserRequested();

private:
    void buildWindows();
    void buildBackupPanes();
    void buildPreferencesPane();
    void setLoadAtLogin(bool load);
    void updateBackupPaneRefresh();
    void readBackupSelection();
    void observeNotifications();
    void startReachability();
    void postSpaceLimit(bool spaceLimit);
    QUrl accountSiteUrl() const;
    void startRestoreApplication();
    static QString restoreProgram();
    static std::optional<qint64> processStartTime(qint64 pid);
    bool startedRestoreRuns() const;
    // An information box that does not block the main thread.
    void tellUser(const QString& text, const QString& detail);
    void runAccountStep(const char* name, void (AccountLevelSteps::*step)());
    // After a welcome answer: level 6 moves on to 7, any other level runs again.
    void continueAfterWelcomeAnswer(bool rerunOnlyWhenDone);
    // Level 6: offers the practice-data folders; true when they became the selection.
    bool includePracticeData();
    std::optional<QString> chooseMacPracticePreferencePath();
    void askFolderPermissions(const QStringList& folders, const QStringList& parents);
    QString disconnectMessage() const;
    void removeKeychainItem();
    void endServicesBeforeWipe();
    // Ends the restore and file-space applications that run, at most `limit`; answers how many.
    int terminateRestoreAndSpaceApplications(int limit);
    void removeAccountFiles();

    Dependencies m_deps;
    std::unique_ptr<QVNeoBackupReports> m_reports;
    std::unique_ptr<QVNeoAppDelegate> m_coordinator;
    std::unique_ptr<QNeoBackupDClient> m_backupControl;
    InterfaceTheme* m_theme = nullptr;
    MenubarNeoController* m_menubarController = nullptr;
    std::unique_ptr<QVNewPanelViewController> m_panelController;
    QVMenuNeoController* m_menuController = nullptr;
    QVAccountNeoController* m_accountController = nullptr;
    QVQuarnNeoClone* m_cloneController = nullptr;
    QVBackupDNeoController* m_backupController = nullptr;
    QVIntroNeoController* m_introController = nullptr;
    QVQuarnPreferencesNeo* m_prefsController = nullptr;
    QPointer<QVPreferencesNeoController> m_preferencesController;
    std::unique_ptr<QVPreferencesBusServices> m_preferencesServices;
    std::unique_ptr<QVNeoHelpController> m_helpController;
    QPointer<QVWelcomeNeo> m_welcomeScreen;
    // The backup selection window, made when first asked for and kept.
    std::unique_ptr<AQVExclusionsNeoWndController> m_exclusionsWindowController;
    QPointer<QMessageBox> m_disconnectAlert;
    bool m_isFullLogout = true;
    QString m_loggedAccountStrip;
    std::optional<bool> m_backupPaneRefreshes;
    EventMonitor* m_eventMonitor = nullptr;
    std::unique_ptr<Reachability> m_internetReachable;
    platform::SettingsDomain* m_settings = nullptr;
    std::vector<platform::DistributedNotificationCenter::ObserverToken> m_observers;
    bool m_nothingSelected = false;
    // The restore application started here: its process number and start time.
    std::optional<QPair<qint64, qint64>> m_restoreProcess;
    QString m_lastNotice;
    bool m_menuBarAllocated = false;
    bool m_launched = false;
    bool m_quitting = false;
    std::atomic<bool> m_isDarkMode{false};
};
