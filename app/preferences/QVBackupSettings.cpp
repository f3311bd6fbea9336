/*
 * Converts the cloud backup settings between the stored dictionary and the form a settings pane
 * shows. fromStored() fills the form, falling back to defaults for missing entries, and edits()
 * compares a later form with the loaded one and collects the changed entries in their stored
 * units. The two mirror each other field by field, so a change to how one reads a key has to be
 * matched in how the other writes it.
 */
#include "QVBackupSettings.h"

#include "app/preferences/PreferenceKeys.h"
#include "app/preferences/QVSettingsEdits.h"
#include "app/preferences/QVSettingsValues.h"
#include "interfaces/BackupContract.h"
#include "interfaces/SettingsContract.h"

#include <QMetaType>

using namespace settingscontract;
using namespace preferencekeys;

namespace {

const QString kAddressField = QStringLiteral("backup service address");

// Each path becomes both key and value. fromStored() reads back only the keys, so duplicates
// collapse and the folders return in sorted order, whatever order the editor had.
QVariantMap pathDictionary(const QStringList& paths)
{
    QVariantMap dictionary;
    for (const QString& path : paths)
        dictionary.insert(path, path);
    return dictionary;
}

} // namespace

QVBackupSettings QVBackupSettings::fromStored(const QVariantMap& stored, const QString& defaultAddress)
{
    QVBackupSettings settings;
    const QVariant address = stored.value(backupcontract::kUrlKey);
    // A stored address of another type counts as missing; a stored string is taken as it is, even
    // when it is empty.
    settings.address = address.typeId() == QMetaType::QString ? address.toString() : defaultAddress;
    // Without an entry the form keeps the struct's own default, here 10. The test comes first
    // because a missing value would read as 0 and go through the conversion.
    if (stored.contains(kMaxParallelDownloadKey))
        settings.downloads = int(QVSettingsValues::backupParallelShown(stored.value(kMaxParallelDownloadKey).toLongLong()));
    if (stored.contains(kMaxParallelUploadKey))
        settings.uploads = int(QVSettingsValues::backupParallelShown(stored.value(kMaxParallelUploadKey).toLongLong()));
    if (stored.contains(kChunkSizeKey))
        settings.chunkUnits = QVSettingsValues::chunkUnitsShown(stored.value(kChunkSizeKey).toLongLong());
    if (stored.contains(kUploadTimeout))
        settings.uploadTimeout = QVSettingsValues::uploadTimeoutShown(stored.value(kUploadTimeout).toLongLong());
    if (stored.contains(kBaseTime))
        settings.baseMinutes = int(QVSettingsValues::baseMinutesShown(stored.value(kBaseTime).toLongLong()));
    settings.loopDevices = stored.value(kLoopDevices, true).toBool();
    settings.loopNetworkDevices = stored.value(kLoopNetworkDevices, true).toBool();
    settings.resumable = stored.value(kResumable, true).toBool();
    settings.gzip = stored.value(kGzip, false).toBool();
    settings.restoreToOrigin = stored.value(kRestoreToOrigin).toBool();
    settings.restoreDestination = stored.value(kRestoreDestination).toString();
    // A missing entry means unlimited here, so the position comes from the table's unlimited value
    // and not from the struct's default of 1.
    settings.versionPosition =
        QVSettingsValues::versionPosition(stored.value(backupcontract::kMaxVersionNumKey, QVSettingsValues::kUnlimited).toLongLong());
    settings.deletedDaysPosition = QVSettingsValues::deletedDaysPosition(
        stored.value(backupcontract::kLocalDeleteDaysKey, QVSettingsValues::kUnlimited).toLongLong());
    settings.overrideOn = stored.value(kOverrideOn, true).toBool();
    const QVariant upload = stored.value(kOverrideUpload);
    // An entry that cannot become a number, such as an array, falls back to 2, like a missing one.
    settings.overrideUpload = upload.canConvert<int>() && upload.isValid() ? upload.toInt() : kDefaultOverrideUpload;
    settings.overrideWords = stored.value(kOverrideWords).toStringList();
    settings.inclusions = stored.value(backupcontract::kBackuppedPathsKey).toMap().keys();
    settings.exclusions = stored.value(backupcontract::kExcludedPathsKey).toStringList();
    return settings;
}

// The comparison is between shown values, so loaded has to be what the pane gave back after
// showing the settings. A stored size of 200000 chunk units appears there as 102400, which would
// count as an edit against a loaded form that still says 200000.
QVariantMap QVBackupSettings::edits(const QVBackupSettings& loaded, const QString& defaultAddress,
                                    QString* problem) const
{
    QVSettingsEdits edits;
    edits.putAddress(backupcontract::kUrlKey, address, loaded.address, defaultAddress, kAddressField, problem);
    edits.put(kMaxParallelDownloadKey, downloads, loaded.downloads, qlonglong(downloads));
    edits.put(kMaxParallelUploadKey, uploads, loaded.uploads, qlonglong(uploads));
    edits.put(kChunkSizeKey, chunkUnits, loaded.chunkUnits, QVSettingsValues::chunkBytesWritten(chunkUnits));
    edits.put(kUploadTimeout, uploadTimeout, loaded.uploadTimeout, uploadTimeout);
    edits.put(kBaseTime, baseMinutes, loaded.baseMinutes, QVSettingsValues::baseSecondsWritten(baseMinutes));
    edits.put(kLoopDevices, loopDevices, loaded.loopDevices);
    edits.put(kLoopNetworkDevices, loopNetworkDevices, loaded.loopNetworkDevices);
    edits.put(kResumable, resumable, loaded.resumable);
    edits.put(kGzip, gzip, loaded.gzip);
    // Stored as the integer 1 or 0, which fromStored() reads back with toBool().
    edits.put(kRestoreToOrigin, restoreToOrigin, loaded.restoreToOrigin, qlonglong(restoreToOrigin ? 1 : 0));
    edits.put(kRestoreDestination, restoreDestination, loaded.restoreDestination);
    edits.put(backupcontract::kMaxVersionNumKey, versionPosition, loaded.versionPosition,
              QVSettingsValues::versionCountAt(versionPosition));
    edits.put(backupcontract::kLocalDeleteDaysKey, deletedDaysPosition, loaded.deletedDaysPosition,
              QVSettingsValues::deletedDaysAt(deletedDaysPosition));
    edits.put(kOverrideOn, overrideOn, loaded.overrideOn);
    edits.put(kOverrideUpload, overrideUpload, loaded.overrideUpload, qlonglong(overrideUpload));
    edits.put(kOverrideWords, overrideWords, loaded.overrideWords, QVariant(overrideWords));
    // The selection compares as a set: the editor may list the same folders in another order.
    QStringList nowIncluded = inclusions, loadedIncluded = loaded.inclusions;
    nowIncluded.sort();
    loadedIncluded.sort();
    // The sorted copies serve the comparison only; the entry is built from the list as edited. The
    // exclusions below are passed unsorted.
    edits.put(backupcontract::kBackuppedPathsKey, nowIncluded, loadedIncluded, pathDictionary(inclusions));
    edits.put(backupcontract::kExcludedPathsKey, exclusions, loaded.exclusions, QVariant(exclusions));
    return edits.entries();
}
