#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace qvclone::app {

// Puts the clone tool's background parts in place. The root parts (the
// clone service's systemd unit, bus activation file, bus policy and polkit
// actions) are installed by the root helper, an installed, root-owned
// program run through pkexec, so polkit asks the person for administrator
// rights; nothing of the running program's own folder is ever run as root.
// The user parts are the clone scheduler's systemd user unit and the clone
// agent. Every step's result is checked and reported.
class AQVResourcesInstaller {
public:
    struct Places {
        QString pkexec = QStringLiteral("/usr/bin/pkexec");
        // The installed root helper that installs the service's files.
        QString rootHelper;
        // Where an installed clone service's unit is found.
        QStringList serviceUnits;
        QString schedulerUnit = QStringLiteral("com.veltranic.Cadencer.service");
        QString agentProgram;
        // A person may take a while to type the password into polkit's prompt.
        std::chrono::milliseconds rootLimit{std::chrono::minutes(10)};
    };
    // Runs a program with arguments, no shell; its exit status, -1 when it
    // could not run or did not end in time.
    using Runner = std::function<int(const QString& program, const QStringList& arguments,
        std::chrono::milliseconds limit)>;

    static Places installedPlaces();
    static int runProgram(const QString& program, const QStringList& arguments, std::chrono::milliseconds limit);

    explicit AQVResourcesInstaller(Places places, Runner run = runProgram);

    bool isRootServiceInstalled() const;
    // Whether the root parts must be installed: they are missing, or this
    // program carries a newer clone service than the one last installed.
    static bool needsRootInstall(bool installed, qint64 carriedBuild, qint64 installedBuild);
    enum class RootInstall { Installed, Refused, HelperMissing };
    // Installed only when the root helper ran and reported success;
    // HelperMissing when no installed root helper is there to run (a program
    // run from its build folder).
    RootInstall installRootServices() const;
    // Loads the scheduler's user unit; false when systemd does not run for the user.
    bool startScheduler() const;
    // Starts the clone agent (it keeps itself to one instance).
    bool startAgentApp() const;

    const Places& places() const { return places_; }

private:
    Places places_;
    Runner run_;
};

} // namespace qvclone::app
