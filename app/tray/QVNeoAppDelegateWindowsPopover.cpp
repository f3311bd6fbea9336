// The main window's showing and hiding, its panes and its links.
#include "app/account/QVWelcomeNeo.h"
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
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>

namespace {
const QString kAccountSiteKey = QStringLiteral("VaskAccountURL");
const QString kRestoreProgramName = QStringLiteral("quarndrive-vask-restore");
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
    const bool popup = window->mode() == QVNewPanelViewController::Mode::TrayPopup;
    if (popup) {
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
    // An ordinary window stays when the user turns to another one.
    if (popup)
        m_eventMonitor->start();
    m_menubarController->setHasActiveIconWithFlag(true);
    window->setHasActivePanelWithFlag(true);
}

void QVNeoAppDelegateWindows::showOnRequest()
{
    if (QWidget* welcome = m_welcomeScreen.data(); welcome && welcome->isVisible()) {
        welcome->raise();
        welcome->activateWindow();
        return;
    }
    showPopover();
}

void QVNeoAppDelegateWindows::closePopover()
{
    // An ordinary window is the application's only face: it stays open, and
    // its panes go on showing the services' state, until the user closes it.
    if (m_panelController->mode() != QVNewPanelViewController::Mode::TrayPopup)
        return;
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
    const QUrl site = accountSiteUrl();
    const bool webPage = action == LinkAction::OpenUpgradePage || action == LinkAction::OpenAccountPage;
    if (webPage && !site.isValid()) {
        QV_LOG("The account's web site is not known yet");
        return;
    }
    switch (action) {
    case LinkAction::OpenSpace:
        closePopover();
        emit spaceBrowserRequested();
        return;
    case LinkAction::StartRestore:
        closePopover();
        startRestoreApplication();
        return;
    case LinkAction::OpenUpgradePage:
        closePopover();
        emit webPageRequested(upgradePageUrl(site));
        return;
    case LinkAction::OpenAccountPage:
        closePopover();
        emit webPageRequested(accountPageUrl(site));
        return;
    }
}

QString QVNeoAppDelegateWindows::restoreProgram()
{
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(kRestoreProgramName);
    return QFileInfo(beside).isExecutable() ? beside : QStandardPaths::findExecutable(kRestoreProgramName);
}

// The backup pauses only once the restore application has started, and for
// as long as it runs (the status icon's controller watches it); one that is
// not installed pauses nothing.
void QVNeoAppDelegateWindows::startRestoreApplication()
{
    const QString program = restoreProgram();
    qint64 pid = 0;
    if (program.isEmpty() || !QProcess::startDetached(program, {}, {}, &pid)) {
        QV_LOG("The restore application %s", program.isEmpty() ? "is not installed" : "could not be started");
        tellUser(program.isEmpty() ? tr("The restore application is not installed.")
                                   : tr("The restore application could not be started."),
                 tr("Your backed-up files stay on the server and the backup goes on."));
        return;
    }
    QV_LOG("The restore application started; the backup pauses while it runs");
    // Read once: a process that ends between two reads would leave the second empty.
    const std::optional<qint64> started = processStartTime(pid);
    m_restoreProcess = started ? std::optional(qMakePair(pid, *started)) : std::nullopt;
    m_menubarController->restoreApplicationStarted();
}

// The process's start time in clock ticks since boot (field 22 of its
// /proc stat line); none when no such process lives (a zombie counts as gone).
// With the number it tells the process apart from a later one that got the
// same number, whatever program either runs (a script may exec another).
std::optional<qint64> QVNeoAppDelegateWindows::processStartTime(qint64 pid)
{
    constexpr int kStateField = 0;       // counted from the field after the name
    constexpr int kStartTimeField = 19;  // field 22 of the line
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    const qsizetype nameEnd = line.lastIndexOf(')');
    const QList<QByteArray> fields = line.mid(nameEnd + 2).split(' ');
    if (nameEnd < 0 || fields.size() <= kStartTimeField || fields.at(kStateField) == "Z")
        return std::nullopt;
    return fields.at(kStartTimeField).toLongLong();
}

bool QVNeoAppDelegateWindows::startedRestoreRuns() const
{
    return m_restoreProcess && processStartTime(m_restoreProcess->first) == m_restoreProcess->second;
}

void QVNeoAppDelegateWindows::tellUser(const QString& text, const QString& detail)
{
    // Not modal: the tray's loops and the service calls go on meanwhile.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("QuarnDrive Vask"), text, QMessageBox::Ok);
    box->setInformativeText(detail);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("notice"));
    m_lastNotice = text;
    box->open();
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
    // The scheduler ends with the application; the next launch loads it again.
    if (m_deps.installer)
        m_deps.installer->stopDaemonForIdentifier(QVNeoResourcesInstaller::kSchedulerLabel);
    closeServiceConnections();
    QCoreApplication::quit();
}
