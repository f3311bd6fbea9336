/*
 * Converts between the stored dictionaries and the values the pane shows. fromStored() builds the
 * form's starting state, and edits() later compares the edited state with that one and gives only
 * the entries to write. Both must use the same keys and opposite unit conversions, or an untouched
 * field would look edited or be stored in the wrong unit.
 */
#include "QVSyncSettings.h"

#include "app/preferences/PreferenceKeys.h"
#include "app/preferences/QVSettingsEdits.h"
#include "app/preferences/QVSettingsValues.h"
#include "interfaces/SettingsContract.h"
#include "interfaces/SyncContract.h"

#include <QMetaType>

using namespace settingscontract;
using namespace preferencekeys;

namespace {
const QString kAddressField = QStringLiteral("file-space service address");
constexpr int kDefaultCacheMegabytes = 1000;
}

QVSyncSettings QVSyncSettings::fromStored(const QVariantMap& stored, const QVariantMap& space,
                                          const QString& defaultAddress)
{
    QVSyncSettings settings;
    const QVariant address = stored.value(synccontract::kUrlKey);
    // An address that is missing or stored as another type, such as a number, shows the default.
    settings.address = address.typeId() == QMetaType::QString ? address.toString() : defaultAddress;
    // A missing key leaves the member's initial value, so downloads stays at 5.
    if (stored.contains(kMaxParallelDownloadKey))
        settings.downloads = int(QVSettingsValues::syncParallelShown(stored.value(kMaxParallelDownloadKey).toLongLong()));
    if (stored.contains(kMaxParallelUploadKey))
        settings.uploads = int(QVSettingsValues::syncParallelShown(stored.value(kMaxParallelUploadKey).toLongLong()));
    if (stored.contains(kChunkSizeKey))
        settings.chunkUnits = QVSettingsValues::chunkUnitsShown(stored.value(kChunkSizeKey).toLongLong());
    settings.resumable = stored.value(kResumable, true).toBool();
    settings.gzip = stored.value(kGzip, false).toBool();
    // This comes from the browser's dictionary, so edits() leaves it out and the caller has to
    // save it separately.
    settings.cacheMegabytes = space.value(kCacheSize, kDefaultCacheMegabytes).toInt();
    return settings;
}

QVariantMap QVSyncSettings::edits(const QVSyncSettings& loaded, const QString& defaultAddress, QString* problem) const
{
    QVSettingsEdits edits;
    edits.putAddress(synccontract::kUrlKey, address, loaded.address, defaultAddress, kAddressField, problem);
    edits.put(kMaxParallelDownloadKey, downloads, loaded.downloads, qlonglong(downloads));
    edits.put(kMaxParallelUploadKey, uploads, loaded.uploads, qlonglong(uploads));
    // The comparison is in shown units and only the written value is in bytes, so 3000 in the form
    // is stored as 3000000.
    edits.put(kChunkSizeKey, chunkUnits, loaded.chunkUnits, QVSettingsValues::chunkBytesWritten(chunkUnits));
    edits.put(kResumable, resumable, loaded.resumable);
    edits.put(kGzip, gzip, loaded.gzip);
    return edits.entries();
}

