// The uninstaller: removes the whole system for the user who runs it, and
// the package through the package manager.
#include "helpers/uninstaller/ProgramEnder.h"
#include "helpers/uninstaller/ProgramRunner.h"
#include "helpers/uninstaller/RemovalPlan.h"
#include "helpers/uninstaller/Uninstaller.h"
#include "helpers/uninstaller/UninstallerWindow.h"

#include "interfaces/SettingsContract.h"
#include "platform/cli/StandardOptions.h"
#include "platform/keychain/Keychain.h"
#include "platform/log/UncaughtException.h"
#include "platform/settings/SettingsDomain.h"
#include "platform/systemd/SystemdUserUnits.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

#if !defined(QV_INSTALL_BINDIR) || !defined(QV_INSTALL_LIBEXECDIR)
#error "the build must define QV_INSTALL_BINDIR and QV_INSTALL_LIBEXECDIR"
#endif

// Reads the name from the programs' settings. Uninstaller calls it before it deletes the settings
// files; afterwards the name could no longer be found there.
QString accountName()
{
    const platform::SettingsDomain domain(platform::kQuarnDomain);
    return domain.subDictionary(settingscontract::kAccountInfoKey).value(settingscontract::kUsernameKey).toString();
}

QString removeKeychainItem(const QString& service, const QString& account)
{
    const platform::Error error = platform::Keychain().remove(service, account);
    // An item that does not exist counts as removed, so a user who never saved a password, or a
    // second run, gets no failure. Other errors come back as text for the failure list.
    return error.isNull() || error.code == platform::Keychain::NotFound ? QString() : error.description();
}

bool stopUnit(const QString& unit)
{
    const platform::SystemdUserUnits units;
    const bool present = QFileInfo::exists(QDir(platform::SystemdUserUnits::unitFolder()).filePath(unit));
    // Nothing is left to do when no user service manager runs, or when the unit has neither a file
    // nor a running instance. A unit whose file is gone but which is still active goes on to
    // disableNow.
    if (!units.managerRunning() || (!present && !units.isActive(unit)))
        return true;
    return units.disableNow(unit);
}

// Called by the window after Yes is clicked, not at start, so the QApplication that
// applicationDirPath needs already exists.
Uninstaller makeUninstaller(std::function<void(const QString&)> progress)
{
    // The prefix is the folder above the bin folder this program runs from.
    const QDir bin(QCoreApplication::applicationDirPath());
    // For a program in /usr/bin the path /usr/bin/.. is cleaned to /usr, and the libexec folder is
    // then looked up below it.
    const QString prefix = QDir::cleanPath(bin.filePath(QStringLiteral("..")));
    const QString libexec = QDir(prefix).filePath(QStringLiteral(QV_INSTALL_LIBEXECDIR));
    Uninstaller::Dependencies deps;
    deps.plan = RemovalPlan::forFolders(RemovalPlan::Folders::ofThisUser());
    // The folders are captured by value because the function runs later, on the worker thread,
    // when these locals are gone.
    deps.endPrograms = [bin = bin.path(), libexec] { return ProgramEnder(bin, libexec).endAll(); };
    deps.accountName = accountName;
    deps.removeKeychainItem = removeKeychainItem;
    deps.stopUnit = stopUnit;
    // Wrapped in a lambda because a std::function cannot supply the default for the fourth
    // parameter, the time limit.
    deps.run = [](const QString& program, const QStringList& arguments, QByteArray* output) {
        return programrunner::run(program, arguments, output);
    };
    // A tool that is not found gives an empty string, which Uninstaller tests for before using it.
    deps.pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    deps.packageQuery = QStandardPaths::findExecutable(QStringLiteral("dpkg-query"));
    deps.packageRemover = QStandardPaths::findExecutable(QStringLiteral("apt-get"));
    deps.progress = std::move(progress);
    return Uninstaller(std::move(deps));
}

} // namespace

int main(int argc, char** argv)
{
    const platform::cli::ProgramDescription program{
        "quarndrive-vask-uninstall",
        "Removes QuarnDrive Vask from this computer: its programs, services and what they stored for you.",
        "Opens a window that asks before it removes anything. Your own files (backed-up, synced and\n"
        "restored folders) stay. Removing the package asks for the administrator password."};
    // Comes before the QApplication, so an option that is answered here returns without a window
    // or a display connection.
    if (const std::optional<int> answered = platform::cli::answerStandardOptions(argc, argv, program))
        return *answered;
    platform::log::installUncaughtExceptionHandler();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quarndrive-vask-uninstall"));
    QApplication::setDesktopFileName(QStringLiteral("com.veltranic.QuarnDrive-Vask.Uninstall"));
    // Only the function is handed over; no plan is built and nothing is looked up until the user
    // agrees.
    UninstallerWindow window(makeUninstaller);
    window.show();
    return QApplication::exec();
}
