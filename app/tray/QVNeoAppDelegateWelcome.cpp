// The welcome flow of the application delegate: the welcome window before
// every level, and the first backup selection the user answers there.
#include "app/account/QVWelcomeNeo.h"
#include "app/backup/AQVExclusionsNeoWndController.h"
#include "app/coordinator/AccountLevelSteps.h"
#include "app/coordinator/QVPracticeData.h"
#include "app/coordinator/QVPracticeDataAccess.h"
#include "app/coordinator/QVWelcomeSelection.h"
#include "app/tray/QVNeoAppDelegateWindows.h"

#include "platform/log/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace {

const QString kPracticeQuestion = QStringLiteral("MacPractice Inclusions");
const QString kPracticeInformative = QStringLiteral("Do you want backup MacPractice Data?");
const QString kChoosePreferencesCaption = QStringLiteral("Insert MacPractice preference path");
const QString kPermissionsTitle = QStringLiteral("Change folders permissions");
const QString kPermissionsFormat = QStringLiteral("Updating MacPractice Cloud backup preferences\n\n%1\n%2\n%3?");

} // namespace

QVWelcomeNeo* QVNeoAppDelegateWindows::welcomeScreen() const { return m_welcomeScreen; }

// The practice question comes before the window is shown or updated, and only at the welcome
// level: at any other level the && stops before includePracticeData is called. The window is then
// shown in either case, and an accepted selection moves the machine on behind it.
void QVNeoAppDelegateWindows::welcomeProcedureForLevel(int level)
{
    // The practice data, when accepted, is the selection: the machine goes on
    // without waiting for an answer (level 6 itself does no work, so the
    // next level is started here).
    const bool practiceData = level == QVNeoAppDelegate::kLevelWelcome && includePracticeData();
    showWelcomeScreenForLevel(level);
    if (practiceData) {
        m_coordinator->setStartOperationLevel(QVNeoAppDelegate::kLevelRegistration);
        m_coordinator->checkNetworkStatus();
    }
}

// Returns true only when a practice selection has been stored. No volume, a refusal, no folders
// found or a failed store all give false, and the user then answers in the welcome window as
// usual.
bool QVNeoAppDelegateWindows::includePracticeData()
{
    // An empty list of mount folders means that findVolume uses its own default places.
    const std::optional<QString> volume = m_deps.practiceMountFolders.isEmpty()
                                              ? QVPracticeData::findVolume()
                                              : QVPracticeData::findVolume(m_deps.practiceMountFolders);
    if (!volume)
        return false;
    const bool accepted = m_deps.askMacPracticeInclusions
                              ? m_deps.askMacPracticeInclusions()
                              : QMessageBox::question(nullptr, kPracticeQuestion, kPracticeInformative,
                                                      QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    if (!accepted)
        return false;
    QString databaseFolder = QDir(*volume).filePath(QVPracticeData::kDatabasesFolder);
    // The user is asked for a folder only when the expected one is missing. If that choice is
    // cancelled, the missing path is kept and looked up anyway; an empty result then ends the
    // procedure below.
    if (!QFileInfo::exists(databaseFolder)) {
        if (const std::optional<QString> chosen = chooseMacPracticePreferencePath())
            databaseFolder = *chosen;
    }
    const QStringList folders =
        QVPracticeData::macpracticePath(databaseFolder).value(QVPracticeData::kInclusionsKey).toStringList();
    if (folders.isEmpty())
        return false;
    QStringList parents;
    for (const QString& folder : folders)
        parents << QVPracticeData::parentFolders(folder);
    // The folders are offered whatever comes of the permission question.
    if (!QVPracticeDataAccess::isReadable(folders, parents))
        askFolderPermissions(folders, parents);
    if (!QVWelcomeSelection::store(folders, std::nullopt))
        return false;
    // The backup service reads its settings as it starts, so a running one is closed to make it
    // take up the stored selection on its next start.
    closeServiceConnections();
    return true;
}

// Gives no value when the dialog is cancelled or nothing is selected, which the caller treats as
// "keep the path you have". A chooser supplied through the dependencies replaces the dialog
// entirely.
std::optional<QString> QVNeoAppDelegateWindows::chooseMacPracticePreferencePath()
{
    if (m_deps.chooseMacPracticePreferencePath)
        return m_deps.chooseMacPracticePreferencePath();
    QFileDialog panel(nullptr, kChoosePreferencesCaption);
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly);
    // Hidden entries are added to the filter, so that a folder in a hidden place can be picked
    // too.
    panel.setFilter(panel.filter() | QDir::Hidden);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    return panel.selectedFiles().constFirst();
}

// Returns nothing, because the caller goes on in either case. Only Continue grants access; Stop or
// closing the box leaves the permissions as they are.
void QVNeoAppDelegateWindows::askFolderPermissions(const QStringList& folders, const QStringList& parents)
{
    if (m_deps.askFolderPermissions) {
        m_deps.askFolderPermissions(folders, parents);
        return;
    }
    QMessageBox alert(QMessageBox::Warning, kPermissionsTitle, kPermissionsTitle);
    // The three values are filled in by one call, so a path that itself contains "%3" is not
    // expanded again. Only the first two folders are named, and value(1) gives an empty line when
    // there is just one; grant still receives the whole list.
    alert.setInformativeText(kPermissionsFormat.arg(folders.value(0), folders.value(1), parents.join(u'\n')));
    QAbstractButton* proceed = alert.addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
    alert.addButton(QStringLiteral("Stop"), QMessageBox::RejectRole);
    alert.exec();
    if (alert.clickedButton() == proceed)
        QVPracticeDataAccess::grant(folders, parents);
}

// The first call creates and wires the window; later calls only move the existing window to the
// new level. Once welcomeProcedureEnd has cleared the pointer, the next call builds a new one.
void QVNeoAppDelegateWindows::showWelcomeScreenForLevel(int level)
{
    if (!m_welcomeScreen) {
        QVWelcomeNeo::Dependencies deps;
        deps.data = m_deps.data;
        m_welcomeScreen = new QVWelcomeNeo(deps);
        m_welcomeScreen->setAttribute(Qt::WA_DeleteOnClose);
        QVWelcomeNeo* window = m_welcomeScreen;
        // The account requests are set up again before the machine is told of the sign-in, because
        // the levels it then runs use them.
        connect(window, &QVWelcomeNeo::loginProcedureReturnOk, this, [this] {
            // The sign-in may have changed the API address and the user: the account requests follow.
            if (m_deps.accountSteps)
                m_deps.accountSteps->setupApiManagers();
            m_coordinator->loginProcedureReturnOk();
        });
        connect(window, &QVWelcomeNeo::reauthProcedure, this, [this] { m_coordinator->reauthProcedure(); });
        connect(window, &QVWelcomeNeo::loginProcedureReturnCancel, this, &QVNeoAppDelegateWindows::loginProcedureReturnCancel);
        // Queued, so that the window's own code has returned from emitting the signal before the
        // quit procedure starts.
        connect(window, &QVWelcomeNeo::closeWindow, this, &QVNeoAppDelegateWindows::quitProcedure, Qt::QueuedConnection);
        connect(window, &QVWelcomeNeo::welcomeProcedureReturnCancel, this, &QVNeoAppDelegateWindows::welcomeProcedureReturnCancel);
        connect(window, &QVWelcomeNeo::welcomeProcedureReturnBackupNow, this,
                &QVNeoAppDelegateWindows::welcomeProcedureReturnBackupNow);
        connect(window, &QVWelcomeNeo::welcomeProcedureReturnCustom, this, &QVNeoAppDelegateWindows::welcomeProcedureReturnCustom);
        connect(window, &QVWelcomeNeo::welcomeProcedureEnd, this, &QVNeoAppDelegateWindows::welcomeProcedureEnd);
        // The level is applied before the size is worked out, as the contents decide the size. The
        // window may also end the procedure during this call; welcomeProcedureEnd then clears the
        // pointer, and there is nothing left to show.
        window->updateWelcomeScreenWithRun_level(level);
        if (!m_welcomeScreen)
            return;
        window->adjustSize();
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            window->move(screen->availableGeometry().center() - window->rect().center());
        window->show();
        window->raise();
        window->activateWindow();
        return;
    }
    m_welcomeScreen->updateWelcomeScreenWithRun_level(level);
}

// Only lets go of the window, without deleting it: it deletes itself when it closes.
void QVNeoAppDelegateWindows::welcomeProcedureEnd()
{
    m_welcomeScreen = nullptr;
}

// Moves the machine on after an answer. At the welcome level it starts the registration level. At
// another level, as when the guide is opened from the options, it runs the current level again;
// with rerunOnlyWhenDone it does so only at kLevelDone, so a start-up still under way is not
// disturbed.
void QVNeoAppDelegateWindows::continueAfterWelcomeAnswer(bool rerunOnlyWhenDone)
{
    const int level = m_coordinator->startOperationLevel();
    if (level == QVNeoAppDelegate::kLevelWelcome) {
        m_coordinator->setStartOperationLevel(QVNeoAppDelegate::kLevelRegistration);
        m_coordinator->checkNetworkStatus();
    } else if (!rerunOnlyWhenDone || level == QVNeoAppDelegate::kLevelDone) {
        m_coordinator->dispatchApplicationLevel();
    }
}

void QVNeoAppDelegateWindows::welcomeProcedureReturnCancel()
{
    continueAfterWelcomeAnswer(false);
}

// The home folder becomes the only inclusion, together with the standard exclusions for it. If
// storing fails, the service is left running, but the machine still moves on.
void QVNeoAppDelegateWindows::welcomeProcedureReturnBackupNow()
{
    const QString home = QDir::homePath();
    if (QVWelcomeSelection::store({home}, m_coordinator->getStandardExclusions(home, home)))
        closeServiceConnections();
    continueAfterWelcomeAnswer(false);
}

void QVNeoAppDelegateWindows::welcomeProcedureReturnCustom()
{
    std::optional<QPair<QStringList, QStringList>> chosen;
    if (m_deps.chooseBackupFolders) {
        chosen = m_deps.chooseBackupFolders();
    } else {
        // The selection window is made on first use and kept, so a later custom choice uses the
        // same one.
        if (!m_exclusionsWindowController)
            m_exclusionsWindowController = std::make_unique<AQVExclusionsNeoWndController>(
                AQVExclusionsViewController::dependenciesOf(*m_coordinator));
        if (m_exclusionsWindowController->runModal(m_welcomeScreen)) {
            QStringList inclusions;
            QStringList exclusions;
            m_exclusionsWindowController->getInclusions(inclusions, exclusions);
            chosen = qMakePair(inclusions, exclusions);
        }
    }
    // A cancelled choice keeps the selection and the machine where they are.
    if (!chosen)
        return;
    if (QVWelcomeSelection::store(chosen->first, chosen->second))
        closeServiceConnections();
    continueAfterWelcomeAnswer(true);
}
