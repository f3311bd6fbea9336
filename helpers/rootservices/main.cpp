// The clone tool's root installer "quarnrootservices": run as root through
// pkexec by the clone application, it puts the clone service's unit,
// bus activation file, bus policy and polkit actions of this installation
// where the system reads them. It takes no arguments.
#include "helpers/rootservices/RootServicesInstaller.h"

#include "platform/cli/StandardOptions.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

#include <unistd.h>

#if !defined(QV_INSTALL_LIBEXECDIR)
#error "the build must define QV_INSTALL_LIBEXECDIR"
#endif

namespace {

constexpr int kNotRoot = 253;
constexpr int kFailed = 1;
constexpr int kSystemctlLimitMs = 30000;
const QStringList kSystemctlPlaces = {QStringLiteral("/usr/bin/systemctl"), QStringLiteral("/bin/systemctl")};

// This program's installation prefix: the folder above its libexec folder.
QString installationPrefix()
{
    // The first cdUp drops the program's file name; the loop then climbs one level per part of the
    // libexec folder. With "libexec" (no slash) it runs once, so /usr/local/libexec/tool gives
    // /usr/local; with "lib/tools" it runs twice.
    QDir prefix(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    prefix.cdUp();
    for (int level = 0; level <= QString::fromLatin1(QV_INSTALL_LIBEXECDIR).count(u'/'); ++level)
        prefix.cdUp();
    return prefix.path();
}

bool reloadSystemd(QString* failure)
{
    // The first executable found decides the result; a failure there doesn't lead to trying the
    // next place.
    for (const QString& systemctl : kSystemctlPlaces) {
        if (!QFileInfo(systemctl).isExecutable())
            continue;
        QProcess process;
        process.start(systemctl, {QStringLiteral("daemon-reload")});
        // A program that can't start, runs past the limit, crashes or exits with a nonzero code
        // ends up in the same failure message.
        if (process.waitForFinished(kSystemctlLimitMs) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0)
            return true;
        *failure = QStringLiteral("systemd could not reload its units");
        return false;
    }
    return true; // no systemd: the bus starts the service itself
}

bool reloadSystemBus(QString* failure)
{
    // The call blocks until the bus answers. An unreachable bus also yields an error message
    // instead of a reply, so it is reported below like a refusal.
    const QDBusMessage reply = QDBusConnection::systemBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig")));
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    *failure = QStringLiteral("the system bus could not reload its configuration: ") + reply.errorMessage();
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    const platform::cli::ProgramDescription program{
        "quarnrootservices",
        "Installs the QuarnDrive Clone service's unit, bus files and polkit actions where the system reads them.",
        "Run as root through pkexec by the clone application; takes no arguments. Under the package\n"
        "manager's prefix (/usr) there is nothing to do.",
        ""};
    // Both argument checks come before the root check, so their answers don't depend on who runs
    // the program.
    if (const std::optional<int> answered = platform::cli::answerStandardOptions(argc, argv, program))
        return *answered;
    if (const std::optional<int> refused = platform::cli::refuseOtherOperands(argc, program))
        return *refused;
    if (::geteuid() != 0) {
        std::fprintf(stderr, "setuid failed.\nCan't install root modules\n");
        return kNotRoot;
    }
    // Must exist before install() runs, because the reloads use QProcess and Qt's D-Bus
    // connection.
    QCoreApplication application(argc, argv);
    std::printf("Installing Quarn Services...\n");
    // The empty destination root means the real system, and owner 0 demands sources that belong to
    // root. The reloads run in list order, systemd before the bus.
    const RootServicesInstaller installer({installationPrefix(), QString(), 0}, {reloadSystemd, reloadSystemBus});
    const QStringList failures = installer.install();
    for (const QString& failure : failures)
        std::fprintf(stderr, "%s\n", qPrintable(failure));
    // One failure is enough for a nonzero exit code, even when the other files were installed.
    return failures.isEmpty() ? 0 : kFailed;
}
