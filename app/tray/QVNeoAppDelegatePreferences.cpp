// The preferences: the general pane of the main window with its options, the
// tray icon's menu of the same options, and the preferences window.
#include "app/tray/QVNeoAppDelegateWindows.h"

#include "app/backup/QNeoBackupDClient.h"
#include "app/backup/QVBackupDNeoController.h"
#include "app/coordinator/AccountLevelSteps.h"
#include "app/coordinator/BuildInfo.h"
#include "app/coordinator/QVNeoLoginItems.h"
#include "app/menu/MenubarNeoController.h"
#include "app/menu/PaneArea.h"
#include "app/menu/QVNewPanelViewController.h"
#include "app/preferences/PreferenceKeys.h"
#include "app/preferences/QVMainSettings.h"
#include "app/preferences/QVPreferencesBusServices.h"
#include "app/preferences/QVPreferencesNeoController.h"
#include "app/preferences/QVQuarnPreferencesNeo.h"
#include "app/reports/QVNeoBackupReports.h"
#include "interfaces/BackupContract.h"
#include "interfaces/QSyncXPCClient.h"
#include "platform/log/Log.h"
#include "platform/settings/SettingsDomain.h"

#include <QCheckBox>
#include <QMenu>
#include <QMessageBox>

// Called once from buildWindows, after the main window and the tray controller exist, since it
// puts a pane in the one and adds options to the menu of the other. It also builds the services
// that openPreferences later lends to each preferences window.
void QVNeoAppDelegateWindows::buildPreferencesPane()
{
    m_prefsController = new QVQuarnPreferencesNeo(buildinfo::shortVersion(), buildinfo::bundleVersion());
    // A key that was never stored gives an invalid value, which reads as false, so the box starts
    // unchecked. The box is set before optionsRequested is connected, so this first state cannot
    // come back to menuRequested as if the user had chosen it.
    m_prefsController->startAtLoginCheckbox()->setChecked(m_settings->value(preferencekeys::kLoadAtLogin).toBool());
    connect(m_prefsController, &QVQuarnPreferencesNeo::optionsRequested, this,
            &QVNeoAppDelegateWindows::menuRequested);
    m_panelController->paneArea()->setPane(MainPane::Preferences, m_prefsController);
    QMenu* trayMenu = m_menubarController->trayMenu();
    trayMenu->addSeparator();
    QVQuarnPreferencesNeo::addOptions(trayMenu, m_prefsController);

    QVPreferencesBusServices::Dependencies services;
    services.backup = m_deps.backupClient;
    services.sync = std::make_shared<QSyncXPCClient>(QString::fromLatin1(QSyncXPCClient::kBusName),
                                                     std::chrono::milliseconds(kBackupCallTimeoutMs));
    // The backup control and, below, the reports object are lent as plain pointers. Both are made
    // in the constructor and must outlive these services.
    services.backupControl = m_backupControl.get();
    services.registerBackupInfo = [this] {
        runAccountStep("scheduleBackupInfoRegistration", &AccountLevelSteps::scheduleBackupInfoRegistration);
    };
    services.updateNotificationTimer = [reports = m_reports.get()] { reports->updateNotificationTimer(); };
    services.spaceConfig = m_deps.spaceConfig;
    m_preferencesServices = std::make_unique<QVPreferencesBusServices>(services);
}

QVPreferencesNeoController* QVNeoAppDelegateWindows::preferencesController() const
{
    return m_preferencesController;
}

// Handles the choices that the preferences pane reports. An entry missing from the map reads as 0.
// Start at login is dealt with first and returns, so it works signed out: a status of 1 calls
// setLoadAtLogin(true), a status of 0 calls setLoadAtLogin(false).
void QVNeoAppDelegateWindows::menuRequested(const QVariantMap& userInfo)
{
    const int item = userInfo.value(QVQuarnPreferencesNeo::kMenuItemKey).toInt();
    if (item == QVQuarnPreferencesNeo::kStartAtLogin) {
        setLoadAtLogin(userInfo.value(QVQuarnPreferencesNeo::kStatusKey).toInt() != 0);
        return;
    }
    // Signed out, the services are not started: the preferences and the
    // welcome guide wait for a signed-in account.
    const bool needsAccount = item == QVQuarnPreferencesNeo::kPreferences || item == QVQuarnPreferencesNeo::kWelcome;
    if (needsAccount && !QVShareNeoFunctions::userAuthenticated()) {
        QV_LOG("Option %d needs a signed-in account", item);
        return;
    }
    switch (item) {
    case QVQuarnPreferencesNeo::kPreferences:
        closePopover();
        openPreferences();
        return;
    case QVQuarnPreferencesNeo::kWelcome:
        closePopover();
        welcomeProcedureForLevel(QVNeoAppDelegate::kLevelWelcome);
        return;
    case QVQuarnPreferencesNeo::kHelp:
        showHelpWindow();
        return;
    case QVQuarnPreferencesNeo::kAbout:
        closePopover();
        // The version text is read from the pane's own label, so the about message and the pane
        // show the same string.
        tellUser(QStringLiteral("QuarnDrive Vask"), m_prefsController->labelVersion()->text());
        return;
    case QVQuarnPreferencesNeo::kQuit:
        quitProcedure();
        return;
    case QVQuarnPreferencesNeo::kDisconnect:
        askToDisconnect();
        return;
    default:
        return;
    }
}

// Stores the choice itself, not the outcome of the login item call: if addLoginItem returns false,
// the error is logged and the setting still becomes true. Without a loginItems object only the
// setting changes.
void QVNeoAppDelegateWindows::setLoadAtLogin(bool load)
{
    if (m_deps.loginItems) {
        const QString program = m_deps.loginItems->mainBundleURL();
        const bool done = load ? m_deps.loginItems->addLoginItem(program) : m_deps.loginItems->removeLoginItem(program);
        QV_LOG("%s", load ? (done ? "Added the App to the Loginitem." : "Error while adding the App to the Loginitem.")
                          : (done ? "Removed the App to the Loginitem."
                                  : "Error while removing the App from the Loginitem."));
    }
    m_settings->update([load](QVariantMap& domain) { domain.insert(preferencekeys::kLoadAtLogin, load); });
}

// The backup is held while the window is open and the hold is lifted on
// every way out of it. The hold is the window's own: a pause the user made
// before or while the window was open stays after it.
void QVNeoAppDelegateWindows::openPreferences()
{
    // A second request brings the open window forward and leaves before the hold below, so the
    // hold is taken once for each window.
    if (m_preferencesController) {
        m_preferencesController->raise();
        m_preferencesController->activateWindow();
        return;
    }
    // The status pane rests while the window is open; its refresh is worked out anew afterwards.
    if (m_backupController)
        m_backupController->setPauseRefreshInterfaceWithPauseRefreshInterface(false);
    // Forgetting the last state matters as much as stopping the refresh. An empty value differs
    // from both true and false, so the next updateBackupPaneRefresh passes its result on, even
    // when it equals the one from before the window opened.
    m_backupPaneRefreshes.reset();
    m_backupControl->holdForWindow(qbackupstatus::kHoldPreferences, true);
    QVPreferencesNeoController::Dependencies preferences;
    preferences.domain = m_settings;
    preferences.services = m_preferencesServices.get();
    preferences.defaultAddress = QVMainSettings::builtInDefaultAddress();
    preferences.scheduleFile = QRScheduleConfig::filePath();
    preferences.selection = AQVExclusionsViewController::dependenciesOf(*m_coordinator);
    preferences.apiAddressChanged = [data = m_deps.data](const QUrl& address) { data->setInfoApiUrl(address); };
    m_preferencesController = new QVPreferencesNeoController(preferences);
    m_preferencesController->setAttribute(Qt::WA_DeleteOnClose);
    // QDialog emits finished when the dialog is accepted, rejected or closed by its frame, so this
    // one handler covers each of them. The refresh is worked out only after the hold is lifted,
    // and it resumes only if the main window is open and the level is high enough.
    connect(m_preferencesController, &QDialog::finished, this, [this] {
        m_backupControl->holdForWindow(qbackupstatus::kHoldPreferences, false);
        updateBackupPaneRefresh();
    });
    // The window is shown without waiting for it, so this method returns while it is still open.
    // Work that belongs to its closing goes in the finished handler, not after these lines.
    m_preferencesController->show();
    m_preferencesController->raise();
    m_preferencesController->activateWindow();
}
