/*
 * Looks up the newest backup set and formats its completion time in local time, giving none when
 * that time is invalid too.
 */
#include "app/account/QVHistoryLastBackup.h"

#include "core/history/BackupSet.h"

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

} // namespace

std::optional<QString> lastBackupDateFromHistory()
{
    const BackupSetRef last = BackupSet::getLastBackupSet();
    if (!last || !last->backupset_completed_date().isValid())
        return std::nullopt;
    return last->backupset_completed_date().toLocalTime().toString(kDateFormat);
}
