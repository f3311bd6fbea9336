/*
 * Puts unit files and resources in place and starts or stops the jobs they describe. A label is
 * the key throughout: it yields the unit name, the unit file's path and the program in the libexec
 * folder. Installing a unit only writes it and reloads the manager; starting is a separate call.
 * That call enables the unit when a user manager runs and otherwise launches the program itself,
 * remembering the process under m_directMutex so that a later stop can end it.
 */
#include "app/coordinator/QVNeoResourcesInstaller.h"

#include "app/coordinator/BuildInfo.h"
#include "app/coordinator/DesktopEntryText.h"
#include "app/coordinator/QVSharedNeoData.h"

#include "platform/log/Log.h"
#include "platform/paths/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include <algorithm>

#include <signal.h>

namespace {

constexpr QFile::Permissions kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;

QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The isFile() test matters for empty contents: a missing file also reads as empty and would
// otherwise pass for an installed one.
bool sameContents(const QString& path, const QByteArray& contents)
{
    return QFileInfo(path).isFile() && fileContents(path) == contents;
}

} // namespace

// The prefix is the parent of the program's folder: a program in /opt/q/bin gives /opt/q, and the
// relative libexec and data folders are resolved against that.
QVNeoResourcesInstaller::Locations QVNeoResourcesInstaller::Locations::ofThisInstallation()
{
    const QDir bin(QCoreApplication::applicationDirPath());
    QDir prefix = bin;
    prefix.cdUp();
    Locations locations;
    locations.binFolder = bin.path();
    locations.libexecFolder = prefix.filePath(buildinfo::relativeLibexecDirectory());
    locations.resourcesFolder = prefix.filePath(buildinfo::relativeDataDirectory());
    locations.supportFolder = QVSharedNeoData::sharedInstance().applicationSupportPath();
    return locations;
}

QVNeoResourcesInstaller::QVNeoResourcesInstaller(Locations locations, platform::SystemdUserUnits units)
    : m_locations(std::move(locations)), m_units(units)
{
}

QVNeoResourcesInstaller& QVNeoResourcesInstaller::sharedInstance()
{
    // Built on first use and then kept for the whole process, so the first call must come after
    // the QCoreApplication exists, which applicationDirPath() needs.
    static QVNeoResourcesInstaller installer(Locations::ofThisInstallation());
    return installer;
}

QString QVNeoResourcesInstaller::unitName(const QString& label) { return label + QStringLiteral(".service"); }

QString QVNeoResourcesInstaller::installPathForResourcePlist(const QString& label)
{
    return QDir(platform::SystemdUserUnits::unitFolder()).filePath(unitName(label));
}

// For "com.veltranic.VaskScheduler" the last dot is at index 13, so the name is "VaskScheduler". A
// label without a dot, or ending in one, gives an empty path, which callers take as "no program".
QString QVNeoResourcesInstaller::installPathForResource(const QString& label) const
{
    const qsizetype dot = label.lastIndexOf(u'.');
    const QString name = dot < 0 ? QString() : label.mid(dot + 1);
    return name.isEmpty() ? QString() : QDir(m_locations.libexecFolder).filePath(name);
}

// The text is compared with the file on disk, so editing this template causes existing units to be
// rewritten and the manager reloaded at the next install.
QString QVNeoResourcesInstaller::resourceUnitText(const QString& label) const
{
    return QStringLiteral("[Unit]\n"
                          "Description=QuarnDrive Vask %1\n"
                          "\n"
                          "[Service]\n"
                          "ExecStart=%2\n"
                          "Restart=always\n"
                          "\n"
                          "[Install]\n"
                          "WantedBy=default.target\n")
        .arg(label, desktopentrytext::unitCommandLine({installPathForResource(label)}));
}

// `changed` must not be null. Equal contents answer true with *changed false, which lets callers
// skip the work that only a new file needs.
bool QVNeoResourcesInstaller::writeIfDifferent(const QString& path, const QByteArray& contents, bool* changed)
{
    *changed = false;
    if (sameContents(path, contents))
        return true;
    QSaveFile file(path);
    // Unbuffered, so a short write shows here and the old file stays.
    const bool written = platform::paths::ensureFolder(QFileInfo(path).path())
                         && file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
                         && file.setPermissions(kPrivateFile) && file.write(contents) == contents.size()
                         && file.commit();
    if (!written) {
        QV_LOG("%s could not be written: %s", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    *changed = true;
    return true;
}

bool QVNeoResourcesInstaller::managerRunning() const
{
    if (m_units.managerRunning())
        return true;
    QV_LOG("No systemd user manager runs in this session");
    return false;
}

void QVNeoResourcesInstaller::installResourceIfNeeded(const QString& label)
{
    if (installPathForResource(label).isEmpty())
        return;
    bool changed = false;
    // systemd keeps using the unit it has loaded until it is told to reload, so a rewritten file
    // needs this. The manager is asked last, only after an actual change.
    if (writeIfDifferent(installPathForResourcePlist(label), resourceUnitText(label).toUtf8(), &changed) && changed
        && managerRunning())
        m_units.daemonReload();
}

bool QVNeoResourcesInstaller::installNonDaemonResourceIfNeeded(const QString& relativePath)
{
    const QString source = QDir(m_locations.resourcesFolder).filePath(relativePath);
    // The path is joined to both the resources and the support folder, so it has to stay below
    // them: QDir::filePath() returns an absolute path unchanged, and a part such as the ".." in
    // "../x" would climb out.
    if (relativePath.isEmpty() || QDir::isAbsolutePath(relativePath) || relativePath.split(u'/').contains(u".."))
        return false;
    if (!QFileInfo(source).isFile())
        return false;
    const QString destination = QDir(m_locations.supportFolder).filePath(relativePath);
    bool changed = false;
    if (!writeIfDifferent(destination, fileContents(source), &changed))
        return false;
    if (changed)
        platform::log::writePlain(destination + QStringLiteral(" installed!"));
    return true;
}

bool QVNeoResourcesInstaller::isDaemonLoaded(const QString& label) const { return m_units.isActive(unitName(label)); }

// startDaemonForIdentifier() picks its way anew at each call, so the job may exist as a direct
// process, as a unit or as both; each is handled.
void QVNeoResourcesInstaller::stopDaemonForIdentifier(const QString& label)
{
    stopDirectlyStarted(label);
    if (isDaemonLoaded(label))
        m_units.disableNow(unitName(label));
}

void QVNeoResourcesInstaller::startDaemonForIdentifier(const QString& label)
{
    if (m_units.managerRunning()) {
        m_units.enableNow(unitName(label));
        return;
    }
    const QString program = installPathForResource(label);
    // The keep-alive job is never launched directly, and a label that names no program has nothing
    // to launch.
    if (label == kKeepAliveLabel || program.isEmpty())
        return;
    qint64 pid = 0;
    const bool started = QProcess::startDetached(program, {}, {}, &pid);
    QV_LOG("No systemd user manager: %s %s directly", started ? "started" : "could not start", qPrintable(program));
    if (started) {
        // The program path is stored with the process number so that stopDirectlyStarted() can
        // tell whether that number still belongs to the job.
        std::lock_guard lock(m_directMutex);
        m_directlyStarted.insert(label, {pid, program});
    }
}

// Without a manager to stop it, a job this installer started ends with a
// SIGTERM; the process is checked first to still run the job's program, so
// that a recycled process number never hits someone else's process.
void QVNeoResourcesInstaller::stopDirectlyStarted(const QString& label)
{
    DirectProcess process;
    {
        std::lock_guard lock(m_directMutex);
        if (!m_directlyStarted.contains(label))
            return;
        // Taking the record out under the lock means a second stop finds nothing and sends no
        // signal. The check and the signal then run without the lock.
        process = m_directlyStarted.take(label);
    }
    if (runsProgram(process.pid, process.program) && ::kill(pid_t(process.pid), SIGTERM) == 0)
        QV_LOG("%s stopped", qPrintable(process.program));
}

bool QVNeoResourcesInstaller::runsProgram(qint64 pid, const QString& program)
{
    // A program (or a script, whose interpreter comes first) named among the first arguments.
    constexpr int kProgramArguments = 2;
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
    // Zero and negative numbers are refused because kill() would address process groups with them.
    // A process that has ended has no such file and gives false as well.
    if (pid <= 0 || !commandLine.open(QIODevice::ReadOnly))
        return false;
    // The kernel separates the arguments with NUL bytes. A script run as "/bin/sh", "/opt/p"
    // matches "/opt/p" at the second place; a program started directly matches at the first.
    const QList<QByteArray> arguments = commandLine.readAll().split('\0');
    const QByteArray wanted = QFile::encodeName(program);
    for (int i = 0; i < std::min<int>(kProgramArguments, arguments.size()); ++i) {
        if (arguments.at(i) == wanted)
            return true;
    }
    return false;
}

// The unit is disabled while its file still exists, and the reload comes after the removal so that
// the manager forgets it. Without a manager only the file is deleted; without a file nothing
// happens.
void QVNeoResourcesInstaller::unloadAndRemoveLocalService(const QString& label)
{
    const QString path = installPathForResourcePlist(label);
    if (!QFileInfo::exists(path))
        return;
    const bool manager = m_units.managerRunning();
    if (manager)
        m_units.disableNow(unitName(label));
    if (!QFile::remove(path))
        QV_LOG("%s could not be removed", qPrintable(path));
    if (manager)
        m_units.daemonReload();
}
