/*
 * Turns one status answer into an instruction for the restore line. The cases are tested in order
 * and leave early: no answer, backup completed, any state other than downloading, and a download
 * without a usable count. Only a status that passes them all gets numbers, taken from the
 * downloaded count and the queued files.
 */
#include "restore/RestoreProgress.h"

#include "core/util/SettingsValues.h"
#include "interfaces/BackupContract.h"

#include <QCoreApplication>

namespace {

const QString kStatusKey = QStringLiteral("status");
const QString kInfoKey = QStringLiteral("info");
const QString kAddedOrModifiedKey = QStringLiteral("added_or_mod");
const QString kDownloadedKey = QStringLiteral("downloaded");
const QString kPathsKey = QStringLiteral("paths");
constexpr double kPercent = 100.0;

// The files queued over every backup set being enqueued.
qint64 queuedFiles(const QVariantMap& info)
{
    // A set without a whole number adds 0, so sets with 3, nothing and 4 give 7.
    qint64 total = 0;
    const QVariantMap enqueueing = info.value(qbackupstatus::qbackupdStatusEnqueueing).toMap();
    for (const QVariant& set : enqueueing)
        total += settingsvalues::integerOf(set.toMap().value(kAddedOrModifiedKey)).value_or(0);
    return total;
}

} // namespace

RestoreProgress RestoreProgress::hidden()
{
    RestoreProgress progress;
    progress.change = Change::Hide;
    return progress;
}

RestoreProgress RestoreProgress::of(const std::optional<QVariantMap>& status)
{
    RestoreProgress progress;
    if (!status) {
        progress.change = Change::Clear;
        return progress;
    }
    const QString state = status->value(kStatusKey).toString();
    if (state == qbackupstatus::qbackupdStatusBackupCompleted) {
        progress.change = Change::Hide;
        return progress;
    }
    // The default change is Unchanged, so returning here leaves the line as it was.
    if (state != qbackupstatus::qbackupdStatusDownloading)
        return progress;
    const QVariantMap info = status->value(kInfoKey).toMap();
    const QVariant downloading = info.value(qbackupstatus::qbackupdStatusDownloading);
    const std::optional<qint64> downloaded =
        settingsvalues::isMap(downloading) ? settingsvalues::integerOf(downloading.toMap().value(kDownloadedKey))
                                           : std::nullopt;
    if (!downloaded) {
        progress.change = Change::Hide;
        return progress;
    }
    // The file being downloaded counts as the next one; with nothing queued it is the last.
    const qint64 current = *downloaded + 1;
    // The queue may report fewer files than are already done, and the maximum keeps the total from
    // falling below the current file. With 4 downloaded and 10 queued the line says 5 of 10 and
    // 50%; with none queued it says 5 of 5 and 100%. For a count of 0 or more, the division below
    // has a total of at least 1.
    const qint64 total = std::max(queuedFiles(info), current);
    progress.change = Change::Show;
    progress.statusLine = QCoreApplication::translate("RestoreProgress", "Downloading %1 of %2 files...")
                              .arg(current)
                              .arg(total);
    const QVariantMap paths = downloading.toMap().value(kPathsKey).toMap();
    // The map is sorted by key, so with several paths this is the first in sort order. The check
    // before it matters, as an empty map has no first key.
    if (!paths.isEmpty())
        progress.currentFile = paths.firstKey();
    progress.maximum = int(total);
    progress.value = int(current);
    progress.percent = QString::number(double(current) / double(total) * kPercent, 'f', 0) + u'%';
    return progress;
}
