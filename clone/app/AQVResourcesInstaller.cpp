/*
 * Installs and starts the clone tool's background parts from paths worked out relative to the
 * running binary. A caller builds the object from installedPlaces, asks isRootServiceInstalled and
 * needsRootInstall whether root work is due, then calls installRootServices, which goes through
 * the injected runner. The scheduler and the agent are started separately and need no root rights.
 */
#include "clone/app/AQVResourcesInstaller.h"

#include "platform/log/Log.h"
#include "platform/systemd/SystemdUserUnits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace qvclone::app {

AQVResourcesInstaller::Places AQVResourcesInstaller::installedPlaces()
{
    // cleanPath resolves the ".." as text, so a program in /usr/bin gives the prefix /usr without
    // the disk being consulted.
    const QString prefix = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
    const QString libexec
        = QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') + QStringLiteral(QV_LIBEXEC_FROM_BIN));
    Places places;
    places.rootHelper = libexec + QStringLiteral("/quarnrootservices");
    places.agentProgram = libexec + QStringLiteral("/QuarnCloneAgent");
    places.serviceUnits = {QStringLiteral("/etc/systemd/system/mirrorhost.service"),
        prefix + QStringLiteral("/lib/systemd/system/mirrorhost.service"),
        QStringLiteral("/lib/systemd/system/mirrorhost.service"),
        QStringLiteral("/usr/lib/systemd/system/mirrorhost.service")};
    return places;
}

int AQVResourcesInstaller::runProgram(const QString& program, const QStringList& arguments,
    std::chrono::milliseconds limit)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        QV_WARNING("%s cannot be started: %s", qPrintable(program), qPrintable(process.errorString()));
        return -1;
    }
    if (!process.waitForFinished(static_cast<int>(limit.count()))) {
        // Killing only requests the end, so the second wait collects the child before the QProcess
        // is destroyed.
        process.kill();
        process.waitForFinished();
        return -1;
    }
    // A crash has no meaningful exit code, so it is folded into the same -1 as a failed start or a
    // timeout.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

AQVResourcesInstaller::AQVResourcesInstaller(Places places, Runner run)
    : places_(std::move(places))
    , run_(std::move(run))
{
}

bool AQVResourcesInstaller::isRootServiceInstalled() const
{
    for (const QString& unit : places_.serviceUnits) {
        if (QFileInfo::exists(unit))
            return true;
    }
    return false;
}

bool AQVResourcesInstaller::needsRootInstall(bool installed, qint64 carriedBuild, qint64 installedBuild)
{
    // With build 12 installed, a carried 13 asks for an install, while 12 or 11 does not, so an
    // older program never replaces a newer service.
    return !installed || carriedBuild > installedBuild;
}

AQVResourcesInstaller::RootInstall AQVResourcesInstaller::installRootServices() const
{
    const QFileInfo helper(places_.rootHelper);
    if (!helper.isFile()) {
        QV_WARNING("No root helper at %s: the clone service's files cannot be installed from here",
            qPrintable(places_.rootHelper));
        return RootInstall::HelperMissing;
    }
    // Only a root-owned helper that no one else may change is run as root.
    if (helper.ownerId() != 0 || (helper.permissions() & (QFile::WriteGroup | QFile::WriteOther))) {
        QV_WARNING("error in authorization request, can't install root services: %s is not an installed root program",
            qPrintable(places_.rootHelper));
        return RootInstall::Refused;
    }
    const int status = run_(places_.pkexec, {places_.rootHelper}, places_.rootLimit);
    // Nonzero covers the helper's own failure as well as the runner's -1, so a timeout is also
    // reported as Refused.
    if (status != 0) {
        QV_WARNING("error in authorization request, can't install root services (status %d)", status);
        return RootInstall::Refused;
    }
    return RootInstall::Installed;
}

bool AQVResourcesInstaller::startScheduler() const
{
    const platform::SystemdUserUnits units;
    if (!units.managerRunning())
        return false;
    return units.enableNow(places_.schedulerUnit);
}

bool AQVResourcesInstaller::startAgentApp() const
{
    if (!QFileInfo(places_.agentProgram).isExecutable())
        return false;
    // Detached, so the agent outlives this process; true means it was launched, not that it kept
    // running.
    return QProcess::startDetached(places_.agentProgram, {});
}

} // namespace qvclone::app
