/*
 * Decides what a finished pass leaves in the backup history: a new session, a later date on an
 * existing one, or nothing. Both entry points first turn the pass's status maps into one data
 * object, then compare it with what is stored for the same path. A complete pass is judged by the
 * size it sent and by the age of the last session, an incomplete one by its number of failed
 * items. No pass without a session identifier or path is stored.
 */
#include "core/sync/QVBackupSetRecorder.h"

#include "core/history/BackupSet.h"
#include "core/history/CDHelper.h"
#include "platform/log/Log.h"

namespace {

const QString kDiffSizeKey = QStringLiteral("diffSize");
const QString kAddedOrModifiedKey = QStringLiteral("added_or_mod");
const QString kScannedKey = QStringLiteral("scanned");
const QString kScannedSizeKey = QStringLiteral("scanned_size");

// Log text only. The map iterates in key order, so equal maps give equal lines such as "{a = 1, b
// = 2}", and an empty one gives "{}".
QString describe(const QVariantMap& info)
{
    QStringList parts;
    for (auto it = info.cbegin(); it != info.cend(); ++it)
        parts << QStringLiteral("%1 = %2").arg(it.key(), it.value().toString());
    return QStringLiteral("{%1}").arg(parts.join(QStringLiteral(", ")));
}

BackupSetData dataOfPass(const QString& path, const QString& sessionIdentifier,
                         const QVBackupSetRecorder::PassInfo& info, const QDateTime& now)
{
    // Enqueueing and scanning figures are kept per path, while the uploading map is read directly.
    // A path or key that is absent gives an empty map or value and so counts as 0.
    const QVariantMap enqueued = info.enqueueing.value(path).toMap();
    const QVariantMap scanned = info.scanning.value(path).toMap();
    BackupSetData data;
    data.setBackupset_session_id(sessionIdentifier);
    data.setDiffsize(static_cast<qint64>(info.uploading.value(kDiffSizeKey).toULongLong()));
    data.setBackupset_completed_date(now);
    data.setBackupset_path(path);
    data.setAdded_or_modified(enqueued.value(kAddedOrModifiedKey).toLongLong());
    data.setTotal_scanned_files(scanned.value(kScannedKey).toLongLong());
    data.setTotal_scanned_size(scanned.value(kScannedSizeKey).toLongLong());
    return data;
}

} // namespace

QVBackupSetRecorder::Outcome QVBackupSetRecorder::record(const QString& path, const QString& sessionIdentifier,
                                                         const PassInfo& info, const QDateTime& now)
{
    const BackupSetData data = dataOfPass(path, sessionIdentifier, info, now);
    QV_LOG("Scan count: %llu and size : %llu of Path %s",
           static_cast<unsigned long long>(data.total_scanned_files()),
           static_cast<unsigned long long>(data.total_scanned_size()), qPrintable(path));
    QV_LOG("********* Current BackupSet Path: %s, Size: %llu", qPrintable(path),
           static_cast<unsigned long long>(data.diffsize()));
    QV_LOG("********* Current BackupSet Uploading Info: %s", qPrintable(describe(info.uploading)));
    QV_LOG("********* Current BackupSet Enqueueing Info: %s", qPrintable(describe(info.enqueueing)));
    QV_LOG("********* Current BackupSet Scanning Info: %s", qPrintable(describe(info.scanning)));
    QV_LOG("********* Current BackupSet Diff Info: %s", qPrintable(describe(info.diff)));

    const BackupSetRef last = BackupSet::getLastBackupSetwithPath(path);
    if (last) {
        QV_LOG("********* Last BackupSet Path: %s, %s", qPrintable(last->backupset_path()),
               qPrintable(last->backupset_completed_date().toString(Qt::ISODate)));
    }
    const bool identified = !sessionIdentifier.isEmpty() && !path.isEmpty();
    // The first pass that completes after a failed session is stored, so the
    // newest session of the path no longer says it failed.
    const BackupSetRef newest = BackupSet::getLastSessionwithPath(path);
    // Without any earlier session this is false, and the pass is treated as following a success.
    const bool afterFailure = newest && !newest->isComplete();
    if (data.diffsize() != 0 && identified) {
        // A repeat means the same path, sent size and number of scanned files. After 500 bytes
        // over 20 files, another 500 over 20 only moves the date, while 500 over 21 is stored as a
        // new session. After a failure nothing counts as a repeat, or the failed session would
        // stay the newest.
        const bool repeatsLast = !afterFailure && last && last->backupset_path() == path && last->diffsize() == data.diffsize() &&
                                 last->total_scanned_files() == data.total_scanned_files();
        if (repeatsLast) {
            BackupSet::saveBackupSetWithUpdateDate(data);
            QV_LOG("********* Finished BackupSet Path: %s, %s", qPrintable(path), qPrintable(sessionIdentifier));
            return Outcome::DateUpdated;
        }
        BackupSet::saveBackupSetWithBackupSetData(data);
        QV_LOG("********* Writing BackupSet Path with Uploaded: %s, %s", qPrintable(path),
               qPrintable(sessionIdentifier));
        return Outcome::Stored;
    }
    // Passes that sent something but lack an identifier or path end here too. Beyond this point
    // the pass is identified and sent nothing.
    if (!identified)
        return Outcome::Skipped;
    // With no last session, or right after a failed one, the age does not matter and the quiet
    // pass is stored at once.
    if (last && !afterFailure) {
        // Single precision, as the age has always been compared.
        const float age = static_cast<float>(last->backupset_completed_date().msecsTo(now) / 1000.0);
        QV_LOG("********* Last BackupSet Path: %s, %f", qPrintable(last->backupset_path()), age);
        // The limit itself still counts as too young: an age of 43200 seconds is skipped, 43201 is
        // stored. A last session dated after now has a negative age and is skipped as well.
        if (last->backupset_path() != path || age <= static_cast<float>(kQuietPassInterval))
            return Outcome::Skipped;
    }
    BackupSet::saveBackupSetWithBackupSetData(data);
    QV_LOG("********* Finished BackupSet Path: %s, %s", qPrintable(path), qPrintable(sessionIdentifier));
    return Outcome::Stored;
}

QVBackupSetRecorder::Outcome QVBackupSetRecorder::recordIncomplete(const QString& path, const QString& sessionIdentifier,
                                                                   const PassInfo& info, const QDateTime& now,
                                                                   quint64 failedItems)
{
    if (sessionIdentifier.isEmpty() || path.isEmpty())
        return Outcome::Skipped;
    BackupSetData data = dataOfPass(path, sessionIdentifier, info, now);
    // Set before the comparison below, so that both counts are compared in the form the data
    // object holds.
    data.setBackupset_failed_items(static_cast<qint64>(failedItems));
    const BackupSetRef newest = BackupSet::getLastSessionwithPath(path);
    // Only the newest session is looked at, and only its failure count: 3 failed items after 3
    // move the date, 5 after 3 add a session. A complete session in between also makes the next
    // failure a new one.
    if (newest && !newest->isComplete() && newest->backupset_failed_items() == data.backupset_failed_items()) {
        // The stored object is changed in place, so it needs an explicit save. Its date is all
        // that is set here; the figures and identifier of the new pass are not copied to it.
        newest->setBackupset_completed_date(now);
        CDHelper::save();
        return Outcome::DateUpdated;
    }
    BackupSet::saveBackupSetWithBackupSetData(data);
    QV_LOG("********* Failed BackupSet Path: %s, %llu items, %s", qPrintable(path),
           static_cast<unsigned long long>(failedItems), qPrintable(sessionIdentifier));
    return Outcome::Stored;
}
