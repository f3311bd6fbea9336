// The sync and backup settings as the panes show them, and what a Save writes
// back: only what the user changed, in the stored form.
#include "app/preferences/PreferenceKeys.h"
#include "app/preferences/QVBackupSettings.h"
#include "app/preferences/QVSyncSettings.h"
#include "interfaces/BackupContract.h"
#include "interfaces/SettingsContract.h"
#include "interfaces/SyncContract.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace settingscontract;
using namespace preferencekeys;

const QString kDefault = QStringLiteral("https://api.example.com:443");

// Stored values as the backup side keeps them: the chunk size in bytes, the base time in seconds,
// and the included paths as a map from each path to itself. Some of them, such as 0 downloads or
// 12 versions, have no direct place in the form, so showing them needs a substitute.
const QVariantMap kBackupStored = {
    {backupcontract::kUrlKey, QStringLiteral("https://backup.example.com:8443")},
    {kMaxParallelDownloadKey, qlonglong(0)},
    {kMaxParallelUploadKey, qlonglong(4)},
    {kChunkSizeKey, qlonglong(512)},
    {kUploadTimeout, qlonglong(0)},
    {kBaseTime, qlonglong(5400)},
    {backupcontract::kMaxVersionNumKey, qlonglong(12)},
    {backupcontract::kLocalDeleteDaysKey, qlonglong(30)},
    {kGzip, true},
    {backupcontract::kBackuppedPathsKey, QVariantMap{{QStringLiteral("/home/u/a"), QStringLiteral("/home/u/a")}}},
    {backupcontract::kExcludedPathsKey, QStringList{QStringLiteral("/home/u/a/tmp")}},
};

TEST(ServiceSettingsTest, StoredBackupValuesShowInTheirEditUnits)
{
    const QVBackupSettings shown = QVBackupSettings::fromStored(kBackupStored, kDefault);
    EXPECT_EQ(shown.address, QStringLiteral("https://backup.example.com:8443"));
    EXPECT_EQ(shown.downloads, 1);          // below one shows as one
    EXPECT_EQ(shown.uploads, 4);
    EXPECT_EQ(shown.chunkUnits, 2048);      // below a unit shows the default
    EXPECT_EQ(shown.uploadTimeout, 90);     // none shows the default
    // 5400 seconds divided by 60.
    EXPECT_EQ(shown.baseMinutes, 90);
    EXPECT_EQ(shown.versionPosition, 11);   // outside the table: the unlimited position
    // The form holds a position counted from one, not the days themselves; 30 days is the fifth
    // entry.
    EXPECT_EQ(shown.deletedDaysPosition, 5);
    EXPECT_TRUE(shown.gzip);
    EXPECT_TRUE(shown.resumable);           // missing: on
    // Only the paths are shown; edits builds the map again when the selection changes.
    EXPECT_EQ(shown.inclusions, QStringList{QStringLiteral("/home/u/a")});
    EXPECT_EQ(QVBackupSettings::fromStored({}, kDefault).address, kDefault);
}

TEST(ServiceSettingsTest, UneditedFormsWriteNothing)
{
    const QVBackupSettings backup = QVBackupSettings::fromStored(kBackupStored, kDefault);
    QString problem;
    // Edits are found by comparing the form with the form as loaded, not with the stored values.
    // The stored chunk size 512 shows as 2048, and comparing that with the store would write a
    // change the user never made.
    EXPECT_TRUE(backup.edits(backup, kDefault, &problem).isEmpty());
    const QVSyncSettings sync = QVSyncSettings::fromStored({{kChunkSizeKey, qlonglong(3000000)}}, {}, kDefault);
    EXPECT_TRUE(sync.edits(sync, kDefault, &problem).isEmpty());
    EXPECT_TRUE(problem.isEmpty());
}

TEST(ServiceSettingsTest, EditedBackupValuesAreWrittenInTheStoredForm)
{
    // The edit is applied to a copy of the loaded form, and expected is the complete result, so an
    // extra key fails a case just as a missing one does.
    struct Case {
        const char* name;
        std::function<void(QVBackupSettings&)> edit;
        QVariantMap expected;
    };
    // Values go back through the reverse conversion: 3000 units become 3000000 bytes, 15 minutes
    // 900 seconds, version position 2 a count of 10, and deleted-days position 1 the value -1. A
    // changed address also writes the SSL key, and a changed selection is written whole, even when
    // empty. The kinds matter too: gzip is stored as a boolean but the restore switch as the
    // number 1. Switches with no stored value, such as loopDevices, load as on, so turning them
    // off counts as an edit.
    const Case cases[] = {
        {"chunk in thousands", [](QVBackupSettings& s) { s.chunkUnits = 3000; }, {{kChunkSizeKey, qlonglong(3000000)}}},
        {"base time in minutes", [](QVBackupSettings& s) { s.baseMinutes = 15; }, {{kBaseTime, qlonglong(900)}}},
        {"retention by position", [](QVBackupSettings& s) { s.versionPosition = 2; s.deletedDaysPosition = 1; },
         {{backupcontract::kMaxVersionNumKey, qlonglong(10)}, {backupcontract::kLocalDeleteDaysKey, qlonglong(-1)}}},
        {"address without scheme", [](QVBackupSettings& s) { s.address = QStringLiteral("other.example.com"); },
         {{backupcontract::kUrlKey, QStringLiteral("https://other.example.com:443")}, {kUseSSLKey, qlonglong(1)}}},
        {"empty address is the default", [](QVBackupSettings& s) { s.address.clear(); },
         {{backupcontract::kUrlKey, kDefault}, {kUseSSLKey, qlonglong(1)}}},
        {"switches", [](QVBackupSettings& s) { s.gzip = false; s.loopDevices = false; },
         {{kGzip, false}, {kLoopDevices, false}}},
        {"restore folder", [](QVBackupSettings& s) { s.restoreToOrigin = true; s.restoreDestination = "/r"; },
         {{kRestoreToOrigin, qlonglong(1)}, {kRestoreDestination, QStringLiteral("/r")}}},
        {"selection", [](QVBackupSettings& s) { s.inclusions << QStringLiteral("/home/u/b"); s.exclusions.clear(); },
         {{backupcontract::kBackuppedPathsKey, QVariantMap{{"/home/u/a", "/home/u/a"}, {"/home/u/b", "/home/u/b"}}},
          {backupcontract::kExcludedPathsKey, QStringList{}}}},
        {"override", [](QVBackupSettings& s) { s.overrideOn = false; s.overrideWords = {QStringLiteral("big")}; },
         {{kOverrideOn, false}, {kOverrideWords, QStringList{QStringLiteral("big")}}}},
    };
    const QVBackupSettings loaded = QVBackupSettings::fromStored(kBackupStored, kDefault);
    for (const Case& c : cases) {
        // A new copy for each case keeps one case's edits out of the next.
        QVBackupSettings edited = loaded;
        c.edit(edited);
        QString problem;
        EXPECT_EQ(edited.edits(loaded, kDefault, &problem), c.expected) << c.name;
        EXPECT_TRUE(problem.isEmpty()) << c.name;
    }
}

TEST(ServiceSettingsTest, SelectionInAnotherOrderIsNoChange)
{
    QVBackupSettings loaded;
    loaded.inclusions = {QStringLiteral("/a"), QStringLiteral("/b")};
    QVBackupSettings shown = loaded;
    // The same two paths, swapped. The selection is compared as a set of paths, so the order in
    // which a list happens to show them does not cause a write.
    shown.inclusions = {QStringLiteral("/b"), QStringLiteral("/a")};
    EXPECT_TRUE(shown.edits(loaded, kDefault, nullptr).isEmpty());
}

TEST(ServiceSettingsTest, PlainHttpAddressIsRefused)
{
    const QVSyncSettings loaded = QVSyncSettings::fromStored({}, {}, kDefault);
    QVSyncSettings edited = loaded;
    edited.address = QStringLiteral("http://plain.example.com");
    // A second, valid change next to the refused address. The test requires a problem text and no
    // address key; it does not settle whether the gzip change is still in the map, so a caller has
    // to look at the problem before using the edits.
    edited.gzip = true;
    QString problem;
    const QVariantMap edits = edited.edits(loaded, kDefault, &problem);
    EXPECT_FALSE(problem.isEmpty());
    EXPECT_FALSE(edits.contains(synccontract::kUrlKey));
}

TEST(ServiceSettingsTest, SyncCountsAndCacheLimit)
{
    // The first map holds the sync service's settings, the second the cache size, which is kept
    // apart from them.
    const QVSyncSettings loaded =
        QVSyncSettings::fromStored({{kMaxParallelDownloadKey, qlonglong(1)}}, {{kCacheSize, qlonglong(500)}}, kDefault);
    EXPECT_EQ(loaded.downloads, 2); // one or less shows as two
    EXPECT_EQ(loaded.cacheMegabytes, 500);
    QVSyncSettings edited = loaded;
    edited.uploads = 7;
    edited.cacheMegabytes = 2000;
    // Only the upload count is in the map. The cache limit went from 500 to 2000 but is not
    // reported here, so whoever saves the form has to handle it separately. The downloads, stored
    // as 1 and shown as 2, are not written either, as the user did not touch them.
    EXPECT_EQ(edited.edits(loaded, kDefault, nullptr), (QVariantMap{{kMaxParallelUploadKey, qlonglong(7)}}));
}

} // namespace
