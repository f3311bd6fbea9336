// Disconnecting this device from the account: everything the application
// stored for it, or (re-authenticate only) the credentials alone.
#include "app/account/QVWelcomeNeo.h"
#include "app/coordinator/QVNeoLoginItems.h"
#include "app/coordinator/QVNeoResourcesInstaller.h"
#include "app/coordinator/RunningApplications.h"
#include "app/menu/MenubarNeoController.h"
#include "app/menu/QVNeoHelpController.h"
#include "app/tray/QVNeoAppDelegateWindows.h"

#include "interfaces/BackupContract.h"
#include "interfaces/QBackupXPCClient.h"
#include "interfaces/QSyncXPCClient.h"
#include "interfaces/SyncContract.h"
#include "platform/keychain/Keychain.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"

#include <QCheckBox>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFileInfo>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>

namespace {

const QString kScheduleConfigName = QStringLiteral("vaskScheduleConfig.plist");
const QString kSyncServiceLabel = QStringLiteral("com.veltranic.qsyncvaskd");
const QString kDisconnectFormat = QStringLiteral("Disconnect %1 from this computer?");
const QString kDisconnectDetail = QStringLiteral(
    "This computer's settings and cached data for the account are removed and the backup stops. "
    "Your files on the server stay.");
const QString kAuthenticateUser = QStringLiteral("Sign in again?");
const QString kReauthenticateDetail =
    QStringLiteral("The stored password is forgotten and the sign-in window opens; the settings stay.");
// How long a disconnection waits for the services to end before it removes their folders.
constexpr int kServiceEndWaitMs = 15000;
// With the 15000 ms limit this allows about 300 checks before the wait is given up.
constexpr int kServiceEndPollMs = 50;
// How many of the restore and file-space applications a disconnection ends.
constexpr int kApplicationsEndedOnDisconnect = 2;

// A folder that does not exist is logged in the same way as one that could not be removed. Neither
// case stops the caller, which goes on with its next step.
void removeFolder(const QString& path, const QString& failureText)
{
    QDir folder(path);
    if (!folder.exists() || !folder.removeRecursively())
        platform::log::writePlain(failureText + QStringLiteral(" ") + path);
}

} // namespace

// The general wording is used when the account has no user name, since the other one would show a
// gap in its place.
QString QVNeoAppDelegateWindows::disconnectMessage() const
{
    const QString user = m_deps.data->accountInfo().value(QVShareNeoFunctions::kUsernameKey).toString();
    return user.isEmpty() ? QStringLiteral("Disconnect this computer from the account?") : kDisconnectFormat.arg(user);
}

// Null except while disconnectFromDevice is inside the dialog's exec().
QMessageBox* QVNeoAppDelegateWindows::disconnectAlert() const
{
    return m_disconnectAlert.data();
}

void QVNeoAppDelegateWindows::askToDisconnect()
{
    // At the sign-in level or below there is no account to disconnect, and while the question is
    // open it is not asked again.
    if (m_coordinator->startOperationLevel() <= QVNeoAppDelegate::kLevelSignIn || m_disconnectAlert)
        return;
    closePopover();
    // Queued, so the caller returns to the event loop before the dialog starts to block.
    QMetaObject::invokeMethod(this, &QVNeoAppDelegateWindows::disconnectFromDevice, Qt::QueuedConnection);
}

void QVNeoAppDelegateWindows::disconnectFromDevice()
{
    // Reset for every question: the check box starts unchecked, and its handler runs only when it
    // is toggled, so a choice from an earlier question would otherwise carry over.
    m_isFullLogout = true;
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("QuarnDrive Vask"), disconnectMessage());
    alert.setObjectName(QStringLiteral("disconnectAlert"));
    alert.setInformativeText(kDisconnectDetail);
    QPushButton* cancel = alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QAbstractButton* disconnect = alert.addButton(QStringLiteral("Disconnect"), QMessageBox::DestructiveRole);
    // Return must not remove an account by accident.
    alert.setDefaultButton(cancel);
    alert.setEscapeButton(cancel);
    auto* reauthenticateOnly = new QCheckBox(QStringLiteral("Only sign in again (keep this computer's settings)"));
    alert.setCheckBox(reauthenticateOnly);
    connect(reauthenticateOnly, &QCheckBox::toggled, this, &QVNeoAppDelegateWindows::handleReauthendicate);
    // The dialog lives on the stack. The pointer is set for the length of exec(), during which
    // handleReauthendicate reaches the check box and the texts through it, and is cleared again
    // straight after.
    m_disconnectAlert = &alert;
    alert.exec();
    m_disconnectAlert = nullptr;
    // The choice in m_isFullLogout takes effect only through the Disconnect button; Cancel and
    // Escape leave the account as it is.
    if (alert.clickedButton() == disconnect)
        disconnectDevice(m_isFullLogout);
}

// Runs on each toggle and reads the box's present state, so the texts and m_isFullLogout follow it
// both ways: ticking asks for a new sign-in only, and unticking brings back the full
// disconnection.
void QVNeoAppDelegateWindows::handleReauthendicate()
{
    const bool reauthenticateOnly = m_disconnectAlert && m_disconnectAlert->checkBox() &&
                                    m_disconnectAlert->checkBox()->isChecked();
    m_isFullLogout = !reauthenticateOnly;
    if (m_disconnectAlert) {
        m_disconnectAlert->setText(reauthenticateOnly ? kAuthenticateUser : disconnectMessage());
        m_disconnectAlert->setInformativeText(reauthenticateOnly ? kReauthenticateDetail : kDisconnectDetail);
    }
}

// A full logout ends the services and removes the account's files; otherwise only the stored
// password and the token go. Both ways then load the configuration again and finish at the welcome
// screen.
void QVNeoAppDelegateWindows::disconnectDevice(bool fullLogout)
{
    // Lowered before anything else, because the wait in endServicesBeforeWipe keeps the event loop
    // running, and at this level askToDisconnect returns without asking.
    m_coordinator->setStartOperationLevel(QVNeoAppDelegate::kLevelSignIn);
    if (fullLogout) {
        // The services are closed first (and not started again just to be
        // closed once more), so that none writes into the folders that go.
        endServicesBeforeWipe();
        removeAccountFiles();
    } else {
        removeKeychainItem();
        // The services stop using the old credentials: the token goes too.
        m_deps.data->updateAccountInfo([](QVariantMap& info) { info.remove(QVShareNeoFunctions::kTokenKey); });
        QVShareNeoFunctions::saveAccountInfo(*m_deps.data);
        closeServiceConnections();
    }
    m_coordinator->loadConfiguration();
    // Set once more so that the level is sign-in whatever loading the configuration did to it.
    m_coordinator->setStartOperationLevel(QVNeoAppDelegate::kLevelSignIn);
    showWelcomeScreenForLevel(QVNeoAppDelegate::kLevelSignIn);
    m_coordinator->checkNetworkStatus();
}

// A service that still runs writes into its data folder (and would bring it
// back): the services are closed, and the end of their processes awaited
// with the event loop running, before the folders go.
void QVNeoAppDelegateWindows::endServicesBeforeWipe()
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return;
    const QString backup = QString::fromLatin1(QBackupXPCClient::kBusName);
    const QString sync = QString::fromLatin1(QSyncXPCClient::kBusName);
    // The process ids are taken before the services are closed, because a name that has left the
    // bus no longer leads to its process. The ids are also what has to be watched: a process can
    // give up its name and still be running.
    QList<uint> processes;
    for (const QString& name : {backup, sync}) {
        const QDBusReply<uint> pid = bus->servicePid(name);
        // A service that is not running has no valid id and is left out of the wait.
        if (pid.isValid() && pid.value() != 0)
            processes << pid.value();
    }
    if (processes.isEmpty())
        return;
    // Drops each process whose /proc entry is gone. The list is shared by reference, so it always
    // holds those still running: with 4120 and 4135 in it, the end of 4120 leaves 4135 and the
    // answer is still false.
    const auto ended = [&processes] {
        processes.removeIf([](uint pid) { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); });
        return processes.isEmpty();
    };
    closeServiceConnections();
    // The registration is checked first so that the call does not start a service that has already
    // gone. The call runs on a pool thread, where a slow reply cannot hold up the wait below, and
    // it keeps its own copy of the name because it may outlast this method.
    if (bus->isServiceRegistered(sync).value())
        QThreadPool::globalInstance()->start([sync] { QSyncXPCClient(sync).close(); });
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (ended())
            loop.quit();
    });
    poll.start(kServiceEndPollMs);
    // The loop is this timer's context, so a limit that has not run out is dropped with the loop
    // when the method returns.
    QTimer::singleShot(kServiceEndWaitMs, &loop, &QEventLoop::quit);
    // Checked once up front, so no loop is entered when the processes are already gone.
    if (!ended())
        loop.exec();
    // Running out of time is only logged; the removal of the folders goes ahead.
    if (!processes.isEmpty())
        QV_LOG("A service did not end in time; its data folder may come back");
}

int QVNeoAppDelegateWindows::terminateRestoreAndSpaceApplications(int limit)
{
    return RunningApplications::terminate(
        {MenubarNeoController::kRestoreApplicationBusName, RunningApplications::kSpaceApplicationBusName}, limit);
}

// The user name selects the keychain item, so this must run while the account info still holds it.
// A remover supplied in m_deps replaces the real keychain entirely.
void QVNeoAppDelegateWindows::removeKeychainItem()
{
    const QString account = m_deps.data->accountInfo().value(QVShareNeoFunctions::kUsernameKey).toString();
    if (m_deps.removeKeychainItem) {
        m_deps.removeKeychainItem(account);
        return;
    }
    const platform::Error error = platform::Keychain().remove(QVShareNeoFunctions::kKeychainService, account);
    // An item that was not there counts as removed and is not logged.
    if (!error.isNull() && error.code != platform::Keychain::NotFound)
        QV_LOG("the keychain item could not be removed: %s", qPrintable(error.description()));
}

// Only what this application made: its settings, its support files, its
// units and autostart entry, its keychain item.
void QVNeoAppDelegateWindows::removeAccountFiles()
{
    const QString schedule = QDir(m_deps.data->applicationSupportPath()).filePath(kScheduleConfigName);
    // A schedule that was never written is no error, and a failed removal is logged without
    // stopping the rest.
    if (QFile::exists(schedule) && !QFile::remove(schedule))
        platform::log::writePlain(QStringLiteral("Remove Item Error"));
    terminateRestoreAndSpaceApplications(kApplicationsEndedOnDisconnect);
    if (m_panelController)
        closePopover();
    if (m_helpController)
        m_helpController->close();
    // The installer and the login items may be absent, in which case their steps are skipped.
    if (m_deps.installer) {
        for (const QString& label : {QVNeoResourcesInstaller::kKeepAliveLabel, kSyncServiceLabel,
                                     QVNeoResourcesInstaller::kSchedulerLabel})
            m_deps.installer->unloadAndRemoveLocalService(label);
    }
    if (m_deps.loginItems)
        m_deps.loginItems->removeLoginItem(m_deps.loginItems->mainBundleURL());
    // Must come before the account info is emptied on the next line, or the item would be looked
    // up under an empty user name.
    removeKeychainItem();
    m_deps.data->setAccountInfo({});
    QVShareNeoFunctions::deletePLists(*m_deps.data);
    QVShareNeoFunctions::deleteCacheFolder(*m_deps.data);
    // Called after the two deletions, so that they cannot undo what it sets.
    QVShareNeoFunctions::getAndSetHostUUID(*m_deps.data);
    // These folders belong to the services, so disconnectDevice calls endServicesBeforeWipe before
    // it comes here; another caller would have to do the same.
    removeFolder(QDir(platform::paths::applicationSupport()).filePath(synccontract::kDataFolder), QStringLiteral("Remove syncCache: error"));
    removeFolder(QDir(platform::paths::applicationSupport()).filePath(backupcontract::kDataFolder),
                 QStringLiteral("Remove backupCache: error"));
}
