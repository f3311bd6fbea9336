// Prints the backup's (and the sync's) status as the tray application would
// word it, one line whenever it changes: for a session without a display, where
// no tray application runs (the demo of scripts/run).
#include "app/statusline/BackupStatusLine.h"

#include "core/history/BackupSet.h"
#include "interfaces/QBackupXPCClient.h"
#include "interfaces/QSyncXPCClient.h"
#include "platform/cli/StandardOptions.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTimer>

#include <cstdio>

namespace {

// How often the services are asked; a line is printed only when it changed.
constexpr std::chrono::seconds kPollInterval{2};

std::optional<backupstatusline::LastSession> lastSessionOf(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const BackupSetRef session = BackupSet::getLastSessionwithPath(path);
    if (!session)
        return std::nullopt;
    return backupstatusline::LastSession{session->backupset_completed_date(), session->added_or_modified()};
}

// Asking a service that does not run would start it: a status is only read.
bool runs(const char* busName)
{
    const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(QString::fromLatin1(busName)).value();
}

void printIfChanged(const QString& line, QString* last)
{
    if (line == *last)
        return;
    *last = line;
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const platform::cli::ProgramDescription program{
        "quarndrive-vask-status", "Prints the backup's and the sync's status in plain words whenever it changes.",
        "Reads the status of the services running on the session bus (it starts none); Ctrl-C ends it."};
    if (const std::optional<int> answered = platform::cli::answerStandardOptions(argc, argv, program))
        return *answered;
    QCoreApplication application(argc, argv);
    QBackupXPCClient backup;
    QSyncXPCClient sync;
    QString lastBackup;
    QString lastSync;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto showBackup = [&](const QVariantMap& reply) {
            printIfChanged(backupstatusline::lineFor(reply, lastSessionOf(backupstatusline::completedSetOf(reply))),
                           &lastBackup);
        };
        const auto showSync = [&](const QVariantMap& reply) {
            printIfChanged(backupstatusline::syncLineFor(reply.value(QStringLiteral("status")).toString()), &lastSync);
        };
        runs(qbackup_xpcProtocol::kBusName) ? backup.getBackupStatus(showBackup) : showBackup({});
        runs(qsync_xpcProtocol::kBusName) ? sync.getSyncStatusforMenuBar(showSync) : showSync({});
    });
    poll.start(kPollInterval);
    return QCoreApplication::exec();
}
