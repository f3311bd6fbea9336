// The main window's showing and hiding, its panes and its links.
#include "app/coordinator/QVNeoResourcesInstaller.h"
#include "app/tray/QVNeoAppDelegateWindows.h"

#include "app/backup/QNeoBackupDClient.h"
#include "app/menu/EventMonitor.h"
#include "app/menu/MenubarNeoController.h"
#include "app/menu/PaneArea.h"
#include "app/menu/PopupPlacement.h"
#include "app/menu/QVMenuNeoController.h"
#include "app/menu/QVNeoHelpController.h"
#include "app/menu/QVNewPanelViewController.h"
#include "platform/log/Log.h"
#include "platform/settings/SettingsDomain.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>

namespace {
const QString kAccountSiteKey = QStringLiteral("VaskAccountURL");
const QString kRestoreProgramName = QStringLiteral("quarnrestore");
// How many of the restore and file-space applications quitting ends.
constexpr int kApplicationsEndedOnQuit = 3;
}

void QVNeoAppDelegateWindows::togglePopover()
{
    if (m_panelController->isVisible() && m_panelController->mode() == QVNewPanelViewController::Mode::TrayPopup)
        closePopover();
    else if (QVShareNeoFunctions::userAuthenticated())
        showPopover();
}

void QVNeoAppDelegateWindows::showPopover()
{
    QVNewPanelViewController* window = m_panelController.get();
    if (window->mode() == QVNewPanelViewController::Mode::TrayPopup) {
        const QPoint cursor = QCursor::pos();
        const QScreen* screen = QGuiApplication::screenAt(cursor);
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        window->move(popupTopLeft(m_menubarController->statusItemGeometry(), cursor, screen->availableGeometry(),
                                  window->size()));
    }
    window->show();
    window->raise();
    window->activateWindow();
    // Keyboard users start on the menu.
    m_menuController->setFocus(Qt::PopupFocusReason);
    m_eventMonitor->start();
    m_menubarController->setHasActiveIconWithFlag(true);
    window->setHasActivePanelWithFlag(true);
}

void QVNeoAppDelegateWindows::closePopover()
{
    if (m_panelController->mode() == QVNewPanelViewController::Mode::TrayPopup)
        m_panelController->hide();
    m_eventMonitor->stop();
    m_menubarController->setHasActiveIconWithFlag(false);
    m_panelController->setHasActivePanelWithFlag(false);
}

void QVNeoAppDelegateWindows::menuChanged(int tag)
{
    if (const std::optional<MainPane> pane = paneForMenuTag(tag))
        m_panelController->paneArea()->showPane(*pane);
}

void QVNeoAppDelegateWindows::introRequested()
{
    m_menuController->deselectAllButtons();
    menuChanged(kMenuTagHome);
}

void QVNeoAppDelegateWindows::showHelpWindow()
{
    closePopover();
    if (!m_helpController)
        m_helpController = std::make_unique<QVNeoHelpController>();
    m_helpController->showHelp();
}

QUrl QVNeoAppDelegateWindows::accountSiteUrl() const
{
    // The account's web site is a setting; without one, the service's own
    // address (the local stand-in serves both in the demo).
    const QUrl configured(m_settings->value(kAccountSiteKey).toString());
    if (configured.isValid() && configured.scheme() == QLatin1String("https"))
        return configured;
    QUrl api = m_deps.data->InfoApiUrl();
    return api.isValid() ? api.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment) : QUrl();
}

void QVNeoAppDelegateWindows::performLinkAction(LinkAction action)
{
    const QString token = m_deps.data->accountInfo().value(QVShareNeoFunctions::kTokenKey).toString();
    const QUrl site = accountSiteUrl();
    const bool webPage = action == LinkAction::OpenUpgradePage || action == LinkAction::OpenAccountPage;
    if (webPage && !site.isValid()) {
        QV_LOG("The account's web site is not known yet");
        return;
    }
    switch (action) {
    case LinkAction::OpenSpace:
        // The file-space browser comes with the sync pane.
        closePopover();
        return;
    case LinkAction::StartRestore:
        closePopover();
        m_backupControl->pauseIfRunning();
        startRestoreApplication();
        return;
    case LinkAction::OpenUpgradePage:
        closePopover();
        emit webPageRequested(upgradePageUrl(site, token));
        return;
    case LinkAction::OpenAccountPage:
        if (const std::optional<QUrl> page = accountPageUrl(site, token)) {
            closePopover();
            emit webPageRequested(*page);
        }
        return;
    }
}

void QVNeoAppDelegateWindows::startRestoreApplication()
{
    QString program = QDir(QCoreApplication::applicationDirPath()).filePath(kRestoreProgramName);
    if (!QFileInfo(program).isExecutable())
        program = QStandardPaths::findExecutable(kRestoreProgramName);
    if (program.isEmpty() || !QProcess::startDetached(program, {}))
        QV_LOG("The restore application could not be started");
}

void QVNeoAppDelegateWindows::quitProcedure()
{
    if (m_quitting)
        return;
    m_quitting = true;
    platform::log::writePlain(QStringLiteral("Application Will Terminate"));
    terminateRestoreAndSpaceApplications(kApplicationsEndedOnQuit);
    if (m_panelController)
        closePopover();
    if (m_helpController)
        m_helpController->close();
    // The scheduler and the keep-alive job end with the application; the
    // next launch loads them again.
    if (m_deps.installer) {
        m_deps.installer->stopDaemonForIdentifier(QVNeoResourcesInstaller::kSchedulerLabel);
        m_deps.installer->stopDaemonForIdentifier(QVNeoResourcesInstaller::kKeepAliveLabel);
    }
    closeServiceConnections();
    QCoreApplication::quit();
}
