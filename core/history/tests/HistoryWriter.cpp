// Writes backup sessions into the shared history store, as the backup service
// does, while a test reads the same store from another process. Exits 1 when
// any write or read of the store failed.
#include "core/history/BackupSet.h"
#include "platform/log/Log.h"

#include <QString>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic_int failures {0};

void countFailures(const QString& line)
{
    if (line.contains(QLatin1String("Couldn't save")) || line.contains(QLatin1String("error!"))
        || line.contains(QLatin1String("Unresolved error"))) {
        ++failures;
        std::fprintf(stderr, "%s\n", qPrintable(line));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <sessions> <tag>\n", argv[0]);
        return 2;
    }
    const int sessions = std::atoi(argv[1]);
    const QString tag = QString::fromLocal8Bit(argv[2]);
    platform::log::setSink(countFailures);
    for (int i = 0; i < sessions; ++i) {
        BackupSetData data;
        data.setBackupset_session_id(QStringLiteral("%1-%2").arg(tag).arg(i));
        data.setBackupset_path(QStringLiteral("/home/user/") + tag);
        data.setAdded_or_modified(i);
        data.setBackupset_completed_date(QDateTime::currentDateTimeUtc());
        BackupSet::saveBackupSetWithBackupSetData(data);
        if (i % 10 == 0)
            BackupSet::getLastBackupSetwithPath(data.backupset_path());
    }
    return failures.load() == 0 ? 0 : 1;
}
