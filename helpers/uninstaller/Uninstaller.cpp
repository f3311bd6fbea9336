/*
 * Carries out a removal step by step through the functions and the plan it is given, collecting
 * each failure as a sentence instead of stopping at the first. run passes one Result through all
 * the steps, so an empty failure list at the end means success. The order matters: the account
 * name comes from the settings and must be read before the files go, and the units are stopped
 * while their files still exist. The package goes last.
 */
#include "helpers/uninstaller/Uninstaller.h"

#include "platform/log/Log.h"

#include <QFile>

#include <filesystem>
#include <system_error>
#include <utility>

namespace {

// dpkg's abbreviated status of an installed package ("rc" is removed, its configuration kept).
const QByteArray kInstalledStatus = "ii";

} // namespace

Uninstaller::Uninstaller(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

Uninstaller::Result Uninstaller::run()
{
    Result result;
    m_deps.progress(kClosingMessage);
    endPrograms(result);
    removeKeychainItem(result);
    m_deps.progress(kShuttingDownMessage);
    stopUnits(result);
    removeFiles(result);
    m_deps.progress(kFinishingMessage);
    removePackage(result);
    // Logged once all steps are done. kCompletedMessage is not sent from here; the window shows it
    // when the result holds no failure.
    for (const QString& failure : std::as_const(result.failures))
        QV_WARNING("%s", qPrintable(failure));
    return result;
}

void Uninstaller::endPrograms(Result& result)
{
    for (const QString& program : m_deps.endPrograms())
        result.failures.append(QStringLiteral("%1 did not end.").arg(program));
}

void Uninstaller::removeKeychainItem(Result& result)
{
    // Without an account name there is no item to ask for, so the step is skipped and is not a
    // failure.
    const QString account = m_deps.accountName();
    if (account.isEmpty())
        return;
    const QString failure = m_deps.removeKeychainItem(kKeychainService, account);
    if (!failure.isEmpty())
        result.failures.append(QStringLiteral("The stored password could not be removed: %1").arg(failure));
}

void Uninstaller::stopUnits(Result& result)
{
    for (const QString& unit : std::as_const(m_deps.plan.units)) {
        if (!m_deps.stopUnit(unit))
            result.failures.append(QStringLiteral("The service %1 could not be stopped.").arg(unit));
    }
}

void Uninstaller::removeFiles(Result& result)
{
    for (const QString& path : std::as_const(m_deps.plan.paths)) {
        QString failure;
        if (!removePath(path, &failure))
            result.failures.append(failure);
    }
}

bool Uninstaller::removePath(const QString& path, QString* failure)
{
    const std::filesystem::path target(QFile::encodeName(path).toStdString());
    std::error_code error;
    // Looks at the path itself, not at what a link names, so a dangling link still counts as
    // present and is removed.
    const std::filesystem::file_status status = std::filesystem::symlink_status(target, error);
    if (status.type() == std::filesystem::file_type::not_found)
        return true;
    // remove_all never follows a link: a link inside or at the top goes as a link.
    std::filesystem::remove_all(target, error);
    if (!error)
        return true;
    *failure = QStringLiteral("%1 could not be removed: %2").arg(path, QString::fromStdString(error.message()));
    return false;
}

bool Uninstaller::packageInstalled()
{
    // Without dpkg-query the package counts as not installed, and the package step ends without a
    // failure.
    if (m_deps.packageQuery.isEmpty())
        return false;
    QByteArray status;
    const int exit = m_deps.run(m_deps.packageQuery,
                                {QStringLiteral("--show"), QStringLiteral("--showformat=${db:Status-Abbrev}"),
                                 kPackageName},
                                &status);
    // The match is on the start because the abbreviated status can carry a trailing character: "ii
    // " passes, "rc " and "un " do not.
    return exit == 0 && status.startsWith(kInstalledStatus);
}

void Uninstaller::removePackage(Result& result)
{
    if (!packageInstalled())
        return;
    if (m_deps.pkexec.isEmpty() || m_deps.packageRemover.isEmpty()) {
        result.failures.append(
            QStringLiteral("The package %1 could not be removed: pkexec or apt-get is missing.").arg(kPackageName));
        return;
    }
    const int status = m_deps.run(
        m_deps.pkexec, {m_deps.packageRemover, QStringLiteral("remove"), QStringLiteral("--yes"), kPackageName},
        nullptr);
    if (status == 0)
        return;
    // Statuses 126 and 127 get the password text; another one is reported as a number, for example
    // "(status 100)", or -1 when the program could not be run.
    if (status == kPkexecNotAuthorized || status == kPkexecCannotAuthenticate)
        result.failures.append(QStringLiteral("The administrator password is required to do this: the package %1 "
                                              "is still installed.")
                                   .arg(kPackageName));
    else
        result.failures.append(
            QStringLiteral("The package %1 could not be removed (status %2).").arg(kPackageName).arg(status));
}
