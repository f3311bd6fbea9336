#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

// One line of plain text for the backup's status, worded as the tray
// application's status pane words it (its view rules and headlines), for
// places without a window: "Backup completed at 14:02 — 21 files".
namespace backupstatusline {

// The newest recorded session of the set that a completed pass names.
struct LastSession {
    QDateTime completed;
    qint64 files = 0;
};

// A session recorded this long before or after the pass's end belongs to it.
inline constexpr qint64 kSessionMatchSeconds = 60;

// The line for a status reply of the backup service ({"status", "info",
// "backup_sets"}); `session` is looked up for the completed pass's set.
QString lineFor(const QVariantMap& statusReply, const std::optional<LastSession>& session);
// The completed pass's set, when the reply says a pass has completed.
QString completedSetOf(const QVariantMap& statusReply);

// A line for the sync service's status key, in the same plain words.
QString syncLineFor(const QString& syncStatus);

} // namespace backupstatusline
