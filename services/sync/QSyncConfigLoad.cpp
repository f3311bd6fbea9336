// Loading, reloading and saving the "QSyncVaskD" settings: defaults written
// back for missing keys, the former service addresses moved to the current
// one, and the keys the service owns.
#include "services/sync/QSyncConfig.h"

#include "core/util/SettingsValues.h"
#include "interfaces/SettingsContract.h"
#include "interfaces/SyncContract.h"
#include "core/config/ServiceAddress.h"

namespace {

using namespace settingsvalues;

const QString kServiceUrlKey = synccontract::kUrlKey;
const QString kLocalSyncPathsKey = QStringLiteral("localSyncPaths");
const QString kExclusionsKey = QStringLiteral("exclusionsSyncPaths");
const QString kConflictModeKey = QStringLiteral("conflictResolutionMode");
const QString kCursorKey = QStringLiteral("cachedSnapshotCursor");
const QString kClosedOkKey = QStringLiteral("closedOk");
const QString kUseSSLKey = settingscontract::kUseSSLKey;
const QString kChunkSizeKey = settingscontract::kChunkSizeKey;
const QString kLastVersionKey = QStringLiteral("lastPlistVersion");
const QString kCurrentVersionKey = QStringLiteral("currentPlistVersion");

// Yields an empty string when stringOf finds none under the key, so callers store an empty address
// rather than an invalid value.
QString vaskApiUrlOf(const QVariantMap& domain)
{
    return stringOf(domain.value(ServiceConfig::kVaskApiUrlKey)).value_or(QString());
}

// Stores the default of a missing key, then answers the key's value.
QVariant withDefault(QVariantMap& sub, const QString& key, const QVariant& fallback)
{
    // Only absence counts here: a stored value of an unexpected type stays in `sub`, and the
    // caller's own fallback decides what the settings get.
    if (!sub.contains(key))
        sub.insert(key, fallback);
    return sub.value(key);
}

} // namespace

// Reads a "QSyncVaskD" dictionary into the settings, in the order of its keys,
// writing the defaults of missing keys into `sub` as it goes.
void QSyncConfig::applyStoredSettings(QVariantMap& sub, const QVariantMap& domain, Settings& s)
{
    // A value that is not a map leaves the field as it was, and writeOwnedKeys at the end then
    // stores the field over that value. The exclusions below work the same way.
    if (isMap(sub.value(kLocalSyncPathsKey)))
        s.localSyncPaths = sub.value(kLocalSyncPathsKey).toMap();
    if (isList(sub.value(kExclusionsKey)))
        s.exclusionsSyncPaths = stringsOf(sub.value(kExclusionsKey));
    // The fallback is what `s` already holds: for the current version, the build number that
    // load() put there.
    s.lastPlistVersion = integerOr(sub.value(kLastVersionKey), s.lastPlistVersion);
    s.currentPlistVersion = integerOr(sub.value(kCurrentVersionKey), s.currentPlistVersion);

    // Has to come before the address check below, so that an address taken over from the domain
    // goes through withoutRetiredUrl too.
    withDefault(sub, kServiceUrlKey, vaskApiUrlOf(domain));
    s.useSSL = boolOr(withDefault(sub, kUseSSLKey, true), true);
    s.useResumable = boolOr(withDefault(sub, QStringLiteral("Resumable"), true), true);
    s.useGzip = boolOr(withDefault(sub, QStringLiteral("Gzip"), false), false);
    if (const std::optional<QString> address = stringOf(sub.value(kServiceUrlKey)))
        sub.insert(kServiceUrlKey, serviceaddress::withoutRetiredUrl(*address, kFormerServiceUrls));
    // A stored value that is not a string leaves the mode unset. writeOwnedKeys then removes the
    // key, and the next load finds it missing and stores the default.
    s.conflictResolutionMode = stringOf(withDefault(sub, kConflictModeKey, kDefaultConflictResolutionMode));
    s.cachedSnapshotCursor = integerOr(withDefault(sub, kCursorKey, qint64(0)), 0);
    // Must be read before the key is set to false further down, or the previous run's value would
    // be lost.
    s.lastClosedOk = boolOr(withDefault(sub, kClosedOkKey, false), false);
    withDefault(sub, QStringLiteral("kQVBackup"), false);
    s.maxParallelUpload = integerOr(withDefault(sub, QStringLiteral("maxParallelUpload"), qint64(4)), 4);
    s.maxParallelDownload = integerOr(withDefault(sub, QStringLiteral("maxParallelDownload"), qint64(10)), 10);
    // integerOr gives 0 both for a stored 0 and for a value it cannot read, so isNumber tells them
    // apart. A missing key or a numeric 0 becomes the default; anything else read as 0 stays
    // stored and gives a chunk size of 0.
    if (integerOr(sub.value(kChunkSizeKey), 0) == 0 && (!sub.contains(kChunkSizeKey) || isNumber(sub.value(kChunkSizeKey))))
        sub.insert(kChunkSizeKey, kDefaultChunkSize);
    s.chunkSize = quint64(integerOr(sub.value(kChunkSizeKey), 0));

    // The stored flag is false from here on, so a run that ends without setting it shows up as
    // lastClosedOk false at the next load.
    s.closedOk = false;
    sub.insert(kClosedOkKey, false);
    // Only the dictionary moves on; `s` keeps the version read above. With 3 stored as last and 5
    // as current, the settings hold 3 and 5 while the dictionary now holds 5 for both.
    sub.insert(kLastVersionKey, s.currentPlistVersion);
    writeOwnedKeys(sub, s);
}

// A "QSyncVaskD" that is not a dictionary: nothing is read from it.
void QSyncConfig::applyDamagedSettings(Settings& s)
{
    s.conflictResolutionMode.reset();
    s.chunkSize = 0;
}

// The settings are not read back from this dictionary in the same load. With build number 7 it
// stores last 0 and current 7, so the next load still sees 0 as the last version before storing 7.
QVariantMap QSyncConfig::firstSubDictionary(const QVariantMap& domain, const Settings& s)
{
    return {
        {kLocalSyncPathsKey, s.localSyncPaths},
        {kExclusionsKey, s.exclusionsSyncPaths},
        {kLastVersionKey, qint64(0)},
        {kServiceUrlKey, vaskApiUrlOf(domain)},
        {kConflictModeKey, kDefaultConflictResolutionMode},
        {kCursorKey, qint64(0)},
        {QStringLiteral("kQVBackup"), false},
        {QStringLiteral("maxParallelDownload"), qint64(10)},
        {QStringLiteral("maxParallelUpload"), qint64(4)},
        {kChunkSizeKey, qint64(kDefaultChunkSize)},
        {kCurrentVersionKey, s.currentPlistVersion},
        {kUseSSLKey, true},
        {QStringLiteral("Resumable"), true},
        {QStringLiteral("Gzip"), false},
    };
}

// Touches these six keys alone, so the service address, the parallel limits and the chunk size
// already in `sub` survive a save.
void QSyncConfig::writeOwnedKeys(QVariantMap& sub, const Settings& s)
{
    sub.insert(kLocalSyncPathsKey, s.localSyncPaths);
    sub.insert(kExclusionsKey, s.exclusionsSyncPaths);
    if (s.conflictResolutionMode)
        sub.insert(kConflictModeKey, *s.conflictResolutionMode);
    else
        sub.remove(kConflictModeKey);
    sub.insert(kCursorKey, s.cachedSnapshotCursor);
    sub.insert(kClosedOkKey, s.closedOk);
    sub.insert(kUseSSLKey, s.useSSL);
}

// Builds the settings in a local and takes the mutex only to publish them, so readers never see a
// half-loaded state. A domain that did not exist gives plain defaults, and nothing is put into it.
void QSyncConfig::load()
{
    Settings loaded;
    loadDomain([&](QVariantMap& domain, bool existed) {
        loaded = Settings();
        if (!existed)
            return;
        loaded.currentPlistVersion = integerOr(domain.value(kBuildNumberKey), 0);
        loaded.debugLog = boolOr(domain.value(kDebugLogKey), false);
        const QVariant entry = domain.value(kSubDictionaryKey);
        if (!domain.contains(kSubDictionaryKey)) {
            domain.insert(kSubDictionaryKey, firstSubDictionary(domain, loaded));
        } else if (!isMap(entry)) {
            applyDamagedSettings(loaded);
            domain.remove(kSubDictionaryKey);
        } else {
            // toMap() gives a copy, so the changed dictionary has to be inserted again or the
            // defaults just written would be lost.
            QVariantMap sub = entry.toMap();
            applyStoredSettings(sub, domain, loaded);
            domain.insert(kSubDictionaryKey, sub);
        }
    });
    QMutexLocker lock(&mutex());
    m_settings = loaded;
}

// Refreshes these five fields only; the others, such as useSSL and the parallel limits, keep what
// load() gave them. No defaults are written: a missing key gives an empty folder map, a cursor of
// 0 or a chunk size of 0.
void QSyncConfig::reload()
{
    const QVariantMap sub = domain().subDictionary(kSubDictionaryKey);
    QMutexLocker lock(&mutex());
    m_settings.localSyncPaths = sub.value(kLocalSyncPathsKey).toMap();
    m_settings.exclusionsSyncPaths = stringsOf(sub.value(kExclusionsKey));
    m_settings.conflictResolutionMode = stringOf(sub.value(kConflictModeKey));
    m_settings.cachedSnapshotCursor = integerOr(sub.value(kCursorKey), 0);
    m_settings.chunkSize = quint64(integerOr(sub.value(kChunkSizeKey), 0));
}

// A missing or damaged "QSyncVaskD" gets a new one, so that the sync folders
// and exclusions are never dropped by a save.
void QSyncConfig::saveLocked(const Settings& settings)
{
    saveSubDictionary([&](QVariantMap& sub) { writeOwnedKeys(sub, settings); });
}
