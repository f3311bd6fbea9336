/*
 * Drives the user's service manager by running systemctl and reading its exit status. The unit
 * calls go through runOnUnit(), which checks the name and builds the argument list; run() then
 * starts the process, waits for it and maps failures to kNotRun. The public calls reduce that to
 * true for status 0, so false can mean a refusal, a time-out or a missing program alike.
 */
#include "platform/systemd/SystemdUserUnits.h"

#include "platform/log/Log.h"
#include "platform/paths/Paths.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace platform {

namespace {
const QString kUserOption = QStringLiteral("--user");
const QString kNowOption = QStringLiteral("--now");
const QString kUnitSuffix = QStringLiteral(".service");
// Negative, so it cannot be mistaken for an exit status, which lies between 0 and 255.
constexpr int kNotRun = -1;
} // namespace

QString SystemdUserUnits::unitFolder() { return QDir(paths::preferences()).filePath(QStringLiteral("systemd/user")); }

bool SystemdUserUnits::isValidUnitName(const QString& unit)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9:_.@\\\\-]+\\.service$"));
    return unit.size() > kUnitSuffix.size() && pattern.match(unit).hasMatch();
}

bool SystemdUserUnits::managerRunning() const { return run({kUserOption, QStringLiteral("show-environment")}) == 0; }

bool SystemdUserUnits::daemonReload() const { return run({kUserOption, QStringLiteral("daemon-reload")}) == 0; }

bool SystemdUserUnits::enableNow(const QString& unit) const
{
    return runOnUnit(QStringLiteral("enable"), {kNowOption}, unit);
}

bool SystemdUserUnits::disableNow(const QString& unit) const
{
    return runOnUnit(QStringLiteral("disable"), {kNowOption}, unit);
}

bool SystemdUserUnits::isActive(const QString& unit) const
{
    // is-active ends with 0 for an active unit, so the status alone answers and --quiet drops the
    // printed state.
    return runOnUnit(QStringLiteral("is-active"), {QStringLiteral("--quiet")}, unit);
}

bool SystemdUserUnits::runOnUnit(const QString& verb, const QStringList& options, const QString& unit) const
{
    if (!isValidUnitName(unit)) {
        QV_LOG("not a unit name: %s", qPrintable(unit));
        return false;
    }
    // "--" ends the options, so no unit name can be read as one.
    return run(QStringList{kUserOption, verb} + options + QStringList{QStringLiteral("--"), unit}) == 0;
}

int SystemdUserUnits::run(const QStringList& arguments) const
{
    const QString program = QStandardPaths::findExecutable(kProgram);
    if (program.isEmpty())
        return kNotRun;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    // Output is discarded, as the exit status is what counts; errors still reach this process's
    // stderr.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    // Also false when the program could not be started. After kill() the second wait collects the
    // ended process before QProcess is destroyed.
    if (!process.waitForFinished(int(kTimeout.count()))) {
        process.kill();
        process.waitForFinished();
        QV_LOG("systemctl %s did not end", qPrintable(arguments.join(u' ')));
        return kNotRun;
    }
    // After a crash exitCode() means nothing, so it is not passed on.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : kNotRun;
}

} // namespace platform
