/*
 * Joins the parts of the application: it makes the level machine, the tray icon, the main window
 * and its panes, and carries signals and notifications between them. Launch builds the windows,
 * sets the first level and calls checkNetworkStatus; the machine then calls back through the
 * StartupLevelActions methods, which do the work or hand it to the account steps. The controllers
 * read the level, the selection and similar state through lambdas on this object, so they see the
 * values of the moment. Widget work asked for by attachCloneDaemon, updateCloudStatus and
 * watchRestoreApp is queued to this object's thread.
 */
#include "app/tray/QVNeoAppDelegateWindows.h"

#include "app/account/QVWelcomeNeo.h"
#include "app/backup/AQVExclusionsNeoWndController.h"
#include "app/backup/QNeoBackupDClient.h"
#include "app/backup/QVBackupDNeoController.h"
#include "app/backup/QVCloudBackupPane.h"
#include "app/backup/QVIntroNeoController.h"
#include "app/coordinator/AccountLevelSteps.h"
#include "core/util/QVNeoFileSizeFormatter.h"
#include "app/coordinator/Reachability.h"
#include "app/menu/EventMonitor.h"
#include "app/menu/InterfaceTheme.h"
#include "app/menu/MenuConstants.h"
#include "app/menu/MenubarNeoController.h"
#include "app/menu/PaneArea.h"
#include "app/menu/QVAccountNeoController.h"
#include "app/menu/QVMenuNeoController.h"
#include "app/menu/QVNeoHelpController.h"
#include "app/menu/QVNewPanelViewController.h"
#include "app/menu/QVQuarnNeoClone.h"
#include "app/menu/QVSelectableNeoTextField.h"
#include "app/preferences/QVPreferencesBusServices.h"
#include "app/preferences/QVPreferencesNeoController.h"
#include "app/reports/QVNeoBackupReports.h"
#include "app/space/QVSpaceNeoController.h"
#include "interfaces/Notifications.h"
#include "interfaces/QBackupXPCClient.h"
#include "platform/log/Log.h"
#include "platform/settings/SettingsDomain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QThreadPool>

namespace {

const QStringList kCloneLoggedNotifications = {
    QStringLiteral("QRCloneStartedNotification"), QStringLiteral("QRCloneCompletedNotification"),
    QStringLiteral("QRCloneProgressNotification"), QStringLiteral("QRCloneFormatCompleteNotification")};
constexpr int kSizeFractionDigits = 2;
const QString kBackupSettingsKey = QStringLiteral("QBackupD");
const QString kBackuppedPathsKey = QStringLiteral("backuppedPaths");

} // namespace

// The reports object is made before the coordinator, whose timer callback holds a plain pointer to
// it. No window is made here; that waits for applicationDidFinishLaunching, so slots reached
// earlier must cope with missing controllers.
QVNeoAppDelegateWindows::QVNeoAppDelegateWindows(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    QVNeoAppDelegate::Dependencies coordinator;
    coordinator.actions = this;
    coordinator.data = m_deps.data;
    coordinator.installer = m_deps.installer;
    coordinator.loginItems = m_deps.loginItems;
    QVNeoBackupReports::Dependencies reports;
    reports.data = m_deps.data;
    m_reports = std::make_unique<QVNeoBackupReports>(reports);
    coordinator.updateNotificationTimer = [reports = m_reports.get()] { reports->updateNotificationTimer(); };
    m_coordinator = std::make_unique<QVNeoAppDelegate>(coordinator);
    // The strip's announcements depend on the level: show it again on each move.
    connect(m_coordinator.get(), &QVNeoAppDelegate::levelChanged, this, &QVNeoAppDelegateWindows::updateAccountInfo,
            Qt::QueuedConnection);
    // One backup control is shared by the tray icon, the backup pane and the preferences, so a
    // hold or an ended session applies to all of them.
    m_backupControl = std::make_unique<QNeoBackupDClient>(m_deps.backupClient);
    m_theme = new InterfaceTheme(this);
    connect(m_theme, &InterfaceTheme::darkModeChanged, this, [this](bool dark) { m_isDarkMode = dark; });
    m_settings = new platform::SettingsDomain(platform::kQuarnDomain, this);
}

// The order matters. The observers go first, because their handlers use this object. The machine
// is closed and destroyed next, while the members its callbacks reach still exist. The welcome
// window goes last; it was made without a parent, so nothing else deletes it while it is open.
QVNeoAppDelegateWindows::~QVNeoAppDelegateWindows()
{
    for (platform::DistributedNotificationCenter::ObserverToken token : m_observers)
        platform::DistributedNotificationCenter::defaultCenter().removeObserver(token);
    // The level machine's workers may still call in (and the events run
    // meanwhile reach this object's slots): they finish while the machine
    // still stands.
    m_coordinator->close();
    m_coordinator.reset();
    delete m_welcomeScreen.data();
}

// Runs once; a further call returns at the flag. The windows come first because the later steps
// report to their controllers. The level, the network monitor and the observers are all in place
// before checkNetworkStatus sets the machine going.
void QVNeoAppDelegateWindows::applicationDidFinishLaunching()
{
    if (m_launched)
        return;
    m_launched = true;
    m_menuBarAllocated = false;
    m_theme->start();
    buildWindows();
    QVShareNeoFunctions::getAndSetHostUUID(*m_deps.data);
    m_coordinator->loadConfiguration();
    if (m_deps.accountSteps)
        m_deps.accountSteps->setupApiManagers();
    m_coordinator->setStartOperationLevel(QVShareNeoFunctions::userAuthenticated() ? QVNeoAppDelegate::kLevelMenuBar
                                                                                   : QVNeoAppDelegate::kLevelSignIn);
    if (m_deps.watchNetwork)
        startReachability();
    // The state becomes "connecting" before the cloud is asked, so that this line cannot overwrite
    // the answer of checkCloudStatus.
    m_coordinator->setCloudReachability(kCloudConnecting);
    observeNotifications();
    QV_LOG("check cloud status");
    runAccountStep("checkCloudStatus", &AccountLevelSteps::checkCloudStatus);
    m_coordinator->checkNetworkStatus();
}

// Called once, at launch. The tray controller comes before the preferences pane, which adds to its
// menu, and it is started only after the panes, the connections and the first readings are in
// place.
void QVNeoAppDelegateWindows::buildWindows()
{
    // The tray icon and the main window exist from launch, so the application
    // is visible while start-up waits for the cloud; the panes join them at
    // level 1.
    MenubarNeoController::Context context;
    context.level = [this] { return m_coordinator->startOperationLevel(); };
    context.maintenance = [data = m_deps.data] { return data->maintenance(); };
    context.setDarkMode = [this](bool dark) { m_isDarkMode = dark; };
    context.nothingSelected = [this] { return m_nothingSelected; };
    context.startedRestoreRuns = [this] { return startedRestoreRuns(); };
    m_menubarController = new MenubarNeoController(context, m_backupControl.get(), m_theme, this);
    connect(m_menubarController, &MenubarNeoController::togglePopoverRequested, this,
            &QVNeoAppDelegateWindows::togglePopover);
    // A finished backup session may have changed the space in use, so the figure is fetched again.
    connect(m_menubarController, &MenubarNeoController::backupSessionEnded, this, [this] {
        runAccountStep("refreshUsedSizeInfo", &AccountLevelSteps::refreshUsedSizeInfo);
    });

    auto formatter = std::make_shared<QVNeoFileSizeFormatter>();
    formatter->setMaximumFractionDigits(kSizeFractionDigits);
    m_menuController = new QVMenuNeoController;
    // The lambda holds its own share of the formatter, which therefore lives as long as the
    // account controller keeps the function.
    m_accountController = new QVAccountNeoController(
        [formatter](double bytes) { return formatter->stringFromNumber(bytes); });
    const auto mode = m_deps.trayAvailable ? QVNewPanelViewController::Mode::TrayPopup
                                           : QVNewPanelViewController::Mode::OrdinaryWindow;
    m_panelController = std::make_unique<QVNewPanelViewController>(m_menuController, m_accountController, mode);
    // The monitor may report events while the panel is closed; these are ignored, so closePopover
    // runs only for an open panel.
    m_eventMonitor = new EventMonitor(m_panelController.get(), [this] {
        if (m_panelController->hasActivePanel())
            closePopover();
    }, this);
    // The icon follows the panel's state from this one signal, whichever path opened or closed it.
    // Each opening also asks for the intro.
    connect(m_panelController.get(), &QVNewPanelViewController::hasActivePanelChanged, this, [this](bool active) {
        m_menubarController->setHasActiveIconWithFlag(active);
        if (active)
            introRequested();
    });
    connect(m_panelController.get(), &QVNewPanelViewController::windowClosed, this,
            &QVNeoAppDelegateWindows::quitProcedure);
    connect(m_menuController, &QVMenuNeoController::menuSelected, this, &QVNeoAppDelegateWindows::menuChanged);
    connect(m_accountController, &QVAccountNeoController::spaceLimitStatusChanged, this,
            &QVNeoAppDelegateWindows::postSpaceLimit);
    connect(m_accountController, &QVAccountNeoController::linkActionRequested, this,
            &QVNeoAppDelegateWindows::performLinkAction);
    connect(m_accountController, &QVAccountNeoController::helpRequested, this,
            &QVNeoAppDelegateWindows::showHelpWindow);
    connect(m_settings, &platform::SettingsDomain::changed, this, &QVNeoAppDelegateWindows::updateAccountInfo);
    connect(m_settings, &platform::SettingsDomain::changed, this, &QVNeoAppDelegateWindows::readBackupSelection);
    // Watching starts after both slots are connected, so a change cannot slip by unseen. The
    // direct calls below supply the first values, which no change signal would bring.
    m_settings->startWatching();
    buildPreferencesPane();
    updateAccountInfo();
    readBackupSelection();

    m_menubarController->start();
    if (!m_deps.trayAvailable) {
        QV_LOG("No system tray: the main window is an ordinary window");
        // Without a tray icon there is nothing to click to open the window, so it is shown at
        // once.
        showPopover();
    }
}

// When no monitor can be made, the coordinator is given none and the method ends without an error.
void QVNeoAppDelegateWindows::startReachability()
{
    m_internetReachable = Reachability::forDefaultRoute(&platform::DispatchQueue::main());
    if (!m_internetReachable)
        return;
    // Both handlers are set before the monitor starts, so its first report finds them. Each only
    // asks the machine to check the network again; what follows is decided there.
    m_internetReachable->whenReachable = [this](Reachability& monitor) {
        platform::log::writePlain(QStringLiteral("Just Reached Network ") +
                                  (monitor.reachableOverWiFi() ? QStringLiteral("Y") : QStringLiteral("N")));
        m_coordinator->checkNetworkStatus();
    };
    m_internetReachable->whenUnreachable = [this](Reachability&) {
        platform::log::writePlain(QStringLiteral("Just Lost Network"));
        m_coordinator->checkNetworkStatus();
    };
    // A failure to start is logged and does not stop the launch. The monitor is handed to the
    // coordinator even then.
    try {
        m_internetReachable->startNotifying();
    } catch (const std::exception&) {
        platform::log::writePlain(QStringLiteral("Unable to start notifier"));
    }
    m_coordinator->setInternetReachable(m_internetReachable.get());
}

// The tokens are kept because the destructor needs them to remove the observers; a handler left
// behind would use a destroyed object. A new observer here must be added to the same list.
void QVNeoAppDelegateWindows::observeNotifications()
{
    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    m_observers.push_back(center.addObserver(kQVSpaceLimitStatusChangedNotification, kQVSpaceLimitNotificationObject,
        [this](const platform::Notification& notification) {
            m_menubarController->setStatusBarSpaceLimitWithUserInfo(notification.userInfo);
        }));
    m_observers.push_back(center.addObserver(sharednotifications::kBackupResume, QString(),
        [this](const platform::Notification&) { m_menubarController->resumeBackup(); }));
    m_observers.push_back(center.addObserver(sharednotifications::kReAuthentication, QString(),
        [this](const platform::Notification&) { m_coordinator->reAuthentication(); }));
    m_observers.push_back(center.addObserver(sharednotifications::kCloneStopped, QString(), [this](const platform::Notification&) {
        // The clone controller exists only once allocMenuBar has run, while this notification can
        // arrive earlier.
        if (m_cloneController)
            m_cloneController->showCloneStopped();
    }));
    for (const QString& name : kCloneLoggedNotifications)
        m_observers.push_back(center.addObserver(name, QString(), [](const platform::Notification& notification) {
            QV_LOG("%s", qPrintable(notification.name));
        }));
}

// The account strip does not call the tray controller itself. The state goes out as a
// notification, and the observer above passes it to the status bar, so a change posted by another
// process takes the same path.
void QVNeoAppDelegateWindows::postSpaceLimit(bool spaceLimit)
{
    platform::DistributedNotificationCenter::defaultCenter().postNotification(
        kQVSpaceLimitStatusChangedNotification, kQVSpaceLimitNotificationObject, {{kQVSpaceLimitKey, spaceLimit}});
}

// Runs at each level change and at each change of the settings. The guard covers a level change
// that arrives before buildWindows has made the controller.
void QVNeoAppDelegateWindows::updateAccountInfo()
{
    if (!m_accountController)
        return;
    const int level = m_coordinator->startOperationLevel();
    m_accountController->updateAccountInfo(m_settings->subDictionary(QVShareNeoFunctions::kAccountInfoKey), level);
    // With "DebugLog" on, what the strip shows goes to the log, so that a
    // support request (or a test driving the program) can tell where start-up stands.
    const QString shown = QStringLiteral("level %1, user \"%2\", \"%3\"")
                              .arg(level)
                              .arg(m_accountController->textAccountName()->text(),
                                   m_accountController->textUsedSpace()->text());
    // This method runs often, so a line is written only when the text differs from the last one
    // logged.
    if (m_coordinator->debugLog() && shown != m_loggedAccountStrip) {
        m_loggedAccountStrip = shown;
        QV_LOG("Account strip: %s", qPrintable(shown));
    }
}

// A missing key, or a value that is not a map, reads as an empty map and therefore counts as
// nothing selected. One path in the map is enough to make the flag false.
void QVNeoAppDelegateWindows::readBackupSelection()
{
    const QVariant paths = m_settings->subDictionary(kBackupSettingsKey).value(kBackuppedPathsKey);
    m_nothingSelected = paths.toMap().isEmpty();
}

// --- StartupLevelActions ---

void QVNeoAppDelegateWindows::allocMenuBar()
{
    // A repeated call builds nothing, since that would make second panes and double connections,
    // but it still moves the machine to the upgrades level. Otherwise start-up would stay at this
    // level.
    QV_LOG("------------------- Predefine MenuBar Controllers ----------------");
    if (m_menuBarAllocated) {
        QV_LOG("ERROR: Try to alloc menu bar twice!");
    } else {
        m_menuBarAllocated = true;
        m_cloneController = new QVQuarnNeoClone(QVQuarnNeoClone::findCloneApplication());
        m_cloneController->showSchedulerStatus(m_deps.data->applicationSupportPath());
        connect(m_cloneController, &QVQuarnNeoClone::openCloneRequested, this, [this](const QString& program) {
            closePopover();
            // Started detached, so the clone application keeps running when this one quits.
            QProcess::startDetached(program, {});
        });
        m_panelController->paneArea()->setPane(MainPane::Clone, m_cloneController);
        if (m_deps.makeSpacePane) {
            QVSpaceNeoController* space = m_deps.makeSpacePane();
            connect(space, &QVSpaceNeoController::linkActionRequested, this,
                    &QVNeoAppDelegateWindows::performLinkAction);
            m_panelController->paneArea()->setPane(MainPane::Space, space);
        }
        buildBackupPanes();
        // The panel may have been open since launch, when the intro pane did not exist yet, so the
        // intro is asked for again here.
        introRequested();
    }
    m_coordinator->setStartOperationLevel(QVNeoAppDelegate::kLevelUpgrades);
    m_coordinator->checkNetworkStatus();
}

// Must run only once, as each run would connect the signals again; the flag in allocMenuBar sees
// to that. One controller serves both the backup pane and the intro pane, so the two show the same
// state.
void QVNeoAppDelegateWindows::buildBackupPanes()
{
    QVBackupDNeoController::Context context;
    context.level = [this] { return m_coordinator->startOperationLevel(); };
    context.cloudReachability = [this] { return int(m_coordinator->cloudReachability()); };
    context.spaceLimit = [this] { return m_menubarController->spaceLimit(); };
    context.nothingSelected = [this] { return m_nothingSelected; };
    m_backupController = new QVBackupDNeoController(m_backupControl.get(), QVCloudBackupPane::withHistoryStore(context));
    m_introController = new QVIntroNeoController(m_backupController);
    m_panelController->paneArea()->setPane(MainPane::CloudBackup, new QVCloudBackupPane(m_backupController));
    m_panelController->paneArea()->setPane(MainPane::Intro, m_introController);
    connect(m_introController, &QVIntroNeoController::introSelection, m_menuController,
            &QVMenuNeoController::introSelection);
    connect(m_backupController, &QVBackupDNeoController::startWelcomeProcedure, this, [this] {
        closePopover();
        welcomeProcedureForLevel(QVNeoAppDelegate::kLevelWelcome);
    });
    // The panel asks the service only while the main window is open and
    // start-up has come as far as the menu bar's own polls (the account is
    // signed in and known): a signed-out application, after a disconnection
    // say, does not start the service again.
    connect(m_panelController.get(), &QVNewPanelViewController::hasActivePanelChanged, this,
            &QVNeoAppDelegateWindows::updateBackupPaneRefresh);
    connect(m_coordinator.get(), &QVNeoAppDelegate::levelChanged, this,
            &QVNeoAppDelegateWindows::updateBackupPaneRefresh, Qt::QueuedConnection);
    // The window may already be open at this point, with no signal to come, so the first state is
    // worked out directly.
    updateBackupPaneRefresh();
}

// The pane refreshes only when both conditions hold: an open window below kLevelRestoreWatch gives
// false, and so does a closed window at any level. Passing true lets the refresh run, despite the
// setter's name; openPreferences passes false to make it rest. The last value is remembered so
// that the controller is called only on a change.
void QVNeoAppDelegateWindows::updateBackupPaneRefresh()
{
    const bool refresh = m_panelController->hasActivePanel()
                         && m_coordinator->startOperationLevel() >= kLevelRestoreWatch;
    if (m_backupController && refresh != m_backupPaneRefreshes) {
        m_backupPaneRefreshes = refresh;
        m_backupController->setPauseRefreshInterfaceWithPauseRefreshInterface(refresh);
    }
}

// Calls the given step when the account steps exist. Otherwise it writes the name to the log and
// returns; the level is left as it is, so nothing here moves the machine past a step that did not
// run.
void QVNeoAppDelegateWindows::runAccountStep(const char* name, void (AccountLevelSteps::*step)())
{
    if (m_deps.accountSteps)
        (m_deps.accountSteps->*step)();
    else
        QV_LOG("%s: the account service client is not available", name);
}

// This action and the ones after it, down to retrieveTaskList, are passed on directly. Nothing is
// queued, so the step starts in the caller's thread.
void QVNeoAppDelegateWindows::retrieveClientAccountInfo()
{
    runAccountStep("retrieveClientAccountInfo", &AccountLevelSteps::retrieveClientAccountInfo);
}

void QVNeoAppDelegateWindows::checkDevicePresence()
{
    runAccountStep("checkDevicePresence", &AccountLevelSteps::checkDevicePresence);
}

void QVNeoAppDelegateWindows::registerAccessAndUpdate()
{
    runAccountStep("registerAccessAndUpdate", &AccountLevelSteps::registerAccessAndUpdate);
}

void QVNeoAppDelegateWindows::scheduleBackupInfoRegistration()
{
    runAccountStep("scheduleBackupInfoRegistration", &AccountLevelSteps::scheduleBackupInfoRegistration);
}

void QVNeoAppDelegateWindows::retrieveUsedSizeInfo()
{
    runAccountStep("retrieveUsedSizeInfo", &AccountLevelSteps::retrieveUsedSizeInfo);
}

void QVNeoAppDelegateWindows::retrieveTaskList()
{
    runAccountStep("retrieveTaskList", &AccountLevelSteps::retrieveTaskList);
}

// The clone controller is tested when the queued call runs, not when it is posted, so a pane made
// in between is still found.
void QVNeoAppDelegateWindows::attachCloneDaemon()
{
    QMetaObject::invokeMethod(this, [this] {
        if (m_cloneController)
            m_cloneController->attachCloneDaemon();
    }, Qt::QueuedConnection);
}

// The shared data changes at once, while the account strip follows in a queued call. Online with
// kCloudMaintenance gives online false and maintenance true; when online is false, both become
// false whatever the status says.
void QVNeoAppDelegateWindows::updateCloudStatus(bool online, CloudStatus status)
{
    m_deps.data->setOnline(online && status == kCloudOn);
    m_deps.data->setMaintenance(online && status == kCloudMaintenance);
    QMetaObject::invokeMethod(this, [this, online, status] { m_accountController->updateCloudStatus(online, status); },
                              Qt::QueuedConnection);
}

void QVNeoAppDelegateWindows::closeServiceConnections()
{
    // One-way: the service ends its process and the next call starts it anew.
    // A service that does not run has read no settings yet: it is not started
    // just to be closed (the bus takes its name before it reads them).
    QThreadPool::globalInstance()->start([client = m_deps.backupClient] {
        const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        // There is no interface object without a bus connection, and a failed query reads as
        // false. In both cases the service is left alone.
        if (bus && bus->isServiceRegistered(QString::fromLatin1(QBackupXPCClient::kBusName)).value())
            client->close();
    });
    // This runs at once, without waiting for the pool job, so the session is dropped here even if
    // the service turns out not to be running.
    m_backupControl->invalidateSession();
}

// Queued like the clone call, so that the tray controller is used in this object's thread
// whichever thread asks.
void QVNeoAppDelegateWindows::watchRestoreApp()
{
    QMetaObject::invokeMethod(this, [this] { m_menubarController->watchRestoreApp(); }, Qt::QueuedConnection);
}
