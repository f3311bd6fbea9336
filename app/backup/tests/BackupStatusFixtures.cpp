/*
 * Builds the status maps that stand for the backup service's answers, one function per state, and
 * gathers them into a named list together with the context values a case needs. The maps come from
 * withStatus, which adds the same two backup sets; details go into info under the name of the step
 * they belong to. Numbers and paths here are repeated in the expected texts of the tests, so a
 * change to one needs a change to the other.
 */
#include "app/backup/tests/BackupStatusFixtures.h"

namespace {

const QString kSet = QStringLiteral("/home/ann/Documents");
const QString kSecondSet = QStringLiteral("/home/ann/Pictures");

QVariantMap withStatus(const char* status, const QVariantMap& info = {})
{
    return {{QStringLiteral("status"), QString::fromLatin1(status)},
            {QStringLiteral("backup_sets"), QStringList{kSet, kSecondSet}},
            {QStringLiteral("info"), info}};
}

// 3 + 4 gives the total of 7 files that the enqueueing and uploading texts show.
QVariantMap enqueueInfo()
{
    return {{kSet, QVariantMap{{QStringLiteral("added_or_mod"), 3}}},
            {kSecondSet, QVariantMap{{QStringLiteral("added_or_mod"), 4}}}};
}

QVariantMap upload(const QString& set, double size, double progress, double remain, double chunk)
{
    return {{QStringLiteral("NSFileSize"), size}, {QStringLiteral("progress"), progress},
            {QStringLiteral("remain_time"), remain}, {QStringLiteral("chunk_time"), chunk},
            {QStringLiteral("backup_path"), set}};
}

} // namespace

namespace backupfixtures {

QVariantMap idle() { return withStatus("qbackupdStatusIdle"); }

// The count sits under the folder's path, and working_path names that key. The dot in the folder's
// name catches a lookup that takes dots as separators.
QVariantMap scanning()
{
    return withStatus("qbackupdStatusScanning",
        {{QStringLiteral("qbackupdStatusScanning"),
          QVariantMap{{QStringLiteral("working_path"), QStringLiteral("/home/ann/my.photos")},
                      {QStringLiteral("/home/ann/my.photos"), QVariantMap{{QStringLiteral("scanned"), 1234}}}}}});
}

// The path comes from the diff entry and the counts from the enqueueing entry, so both are
// present.
QVariantMap enqueueing()
{
    return withStatus("qbackupdStatusEnqueueing",
        {{QStringLiteral("qbackupdStatusDiff"), QVariantMap{{QStringLiteral("path"), kSet}}},
         {QStringLiteral("qbackupdStatusEnqueueing"), enqueueInfo()}});
}

// The three files lie in the second set, which makes the position 2 of 2. One is partly sent, one
// stands at 100 with a remain_time of -1, and one has a fractional remain_time.
QVariantMap uploading()
{
    const QVariantMap paths = {
        {kSecondSet + QStringLiteral("/holiday/beach.jpg"), upload(kSecondSet, 10.0 * 1024 * 1024, 42.7, 3725, 3)},
        {kSecondSet + QStringLiteral("/holiday/notes.txt"), upload(kSecondSet, 2048, 100, -1, 0)},
        {kSecondSet + QStringLiteral("/video.mp4"), upload(kSecondSet, 600.0 * 1024 * 1024, 12, 59.9, 70)},
    };
    // The queue counts stay in the map beside the upload, because the total of 7 comes from them
    // and uploaded says only 3.
    return withStatus("qbackupdStatusUploading",
        {{QStringLiteral("qbackupdStatusEnqueueing"), enqueueInfo()},
         {QStringLiteral("qbackupdStatusUploading"),
          QVariantMap{{QStringLiteral("diffSize"), 1500000000.0}, {QStringLiteral("uploaded"), 3},
                      {QStringLiteral("paths"), paths}}}});
}

QVariantMap pausedByUser() { return withStatus("qbackupdStatusPause"); }
QVariantMap pausedByScheduler() { return withStatus("qbackupdStatusPauseByScheduler"); }

QVariantMap completed()
{
    return withStatus("qbackupdStatusBackupCompleted",
        {{QStringLiteral("qbackupdStatusBackupCompleted"),
          QVariantMap{{QStringLiteral("at"), QStringLiteral("2026-12-14 09:30:00")}, {QStringLiteral("path"), kSet}}}});
}

QVariantMap incomplete() { return withStatus("qbackupdStatusBackupIncomplete"); }
QVariantMap serverUnreachable() { return withStatus("qbackupdStatusServerUnreachable"); }

} // namespace backupfixtures

std::vector<BackupStatusFixture> backupStatusFixtures()
{
    using namespace backupfixtures;
    // Values left out take the defaults of the struct: cloud 4, no space limit, nothingSelected
    // false. Maintenance and the space limit are the user's pause seen with another context.
    return {
        {QStringLiteral("idle"), idle()},
        {QStringLiteral("scanning"), scanning()},
        {QStringLiteral("enqueueing"), enqueueing()},
        {QStringLiteral("uploading"), uploading()},
        {QStringLiteral("paused-by-user"), pausedByUser()},
        {QStringLiteral("paused-by-scheduler"), pausedByScheduler()},
        {QStringLiteral("maintenance"), pausedByUser(), 1},
        {QStringLiteral("space-limit"), pausedByUser(), 4, true},
        {QStringLiteral("completed"), completed()},
        {QStringLiteral("nothing-chosen"), completed(), 4, false, true},
        {QStringLiteral("incomplete"), incomplete()},
        {QStringLiteral("server-unreachable"), serverUnreachable()},
        {QStringLiteral("no-service"), std::nullopt},
    };
}
