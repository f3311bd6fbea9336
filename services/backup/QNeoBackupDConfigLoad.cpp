// Loading and saving the "QBackupD" settings: defaults written back for
// missing keys, version resets, and the keys the service owns.
#include "services/backup/QNeoBackupDConfig.h"

#include "core/util/SettingsValues.h"
#include "interfaces/BackupContract.h"
#include "interfaces/SettingsContract.h"
#include "core/config/ServiceAddress.h"


namespace {

using namespace settingsvalues;

// The account's API URL, used as the default service URL; a missing or non-string value gives an
// empty string.
QString vaskApiUrlOf(const QVariantMap& domain)
{
    return stringOf(domain.value(ServiceConfig::kVaskApiUrlKey)).value_or(QString());
}

// Fills in absent keys only. A present value of the wrong type stays in the dictionary, and the
// reader's own fallback then covers the field.
void writeDefault(QVariantMap& sub, const QString& key, const QVariant& value)
{
    if (!sub.contains(key))
        sub.insert(key, value);
}

} // namespace

// Reads "QBackupD" (already a dictionary) into the fields in the order of its
// keys, writing the defaults of missing keys into `sub` as it goes.
void QNeoBackupDConfig::applyStoredSettings(QVariantMap& sub, const QVariantMap& domain, Fields& f)
{
    f.backuppedPaths = sub.value(backupcontract::kBackuppedPathsKey).toMap();
    f.excludedPaths = stringsOf(sub.value(backupcontract::kExcludedPathsKey));
    f.lastPlistVersion = integerOr(sub.value(QStringLiteral("lastPlistVersion")), 0);
    // A stored version wins over the build number that load() put into the field beforehand.
    f.currentPlistVersion = integerOr(sub.value(QStringLiteral("currentPlistVersion")), f.currentPlistVersion);
    // Has to be worked out before lastPlistVersion is overwritten below. With last 0 and current
    // 120 this is a step; 120 is then stored as last, so the next load with current 120 takes
    // none.
    const bool versionStep = f.lastPlistVersion < f.currentPlistVersion;

    const QString urlKey = backupcontract::kUrlKey;
    writeDefault(sub, urlKey, vaskApiUrlOf(domain));
    // Runs after the default is written, so a retired URL taken over from the account is replaced
    // as well.
    if (isString(sub.value(urlKey)))
        sub.insert(urlKey, serviceaddress::withoutRetiredUrl(sub.value(urlKey).toString()));

    writeDefault(sub, settingscontract::kUseSSLKey, true);
    f.useSSL = boolOr(sub.value(settingscontract::kUseSSLKey), true);
    writeDefault(sub, QStringLiteral("Resumable"), true);
    f.useResumable = boolOr(sub.value(QStringLiteral("Resumable")), true);
    writeDefault(sub, QStringLiteral("Gzip"), false);
    f.useGzip = boolOr(sub.value(QStringLiteral("Gzip")), false);
    // No writeDefault() is needed, since writeOwnedKeys() stores the cursor at the end; a missing
    // one is thus written as 0.
    f.cachedSnapshotCursor = integerOr(sub.value(QStringLiteral("cachedSnapshotCursor")), 0);
    writeDefault(sub, QStringLiteral("closedOk"), true);
    // The stored closedOk tells how the previous run ended, so it goes into lastClosedOk; closedOk
    // itself is set for this run further down.
    f.lastClosedOk = boolOr(sub.value(QStringLiteral("closedOk")), true);

    writeDefault(sub, settingscontract::kMaxParallelUploadKey, kDefaultMaxParallel);
    f.maxParallelUpload = integerOr(sub.value(settingscontract::kMaxParallelUploadKey), kDefaultMaxParallel);
    writeDefault(sub, QStringLiteral("maxParallelUpload-override"), false);
    f.maxParallelUpload_override = boolOr(sub.value(QStringLiteral("maxParallelUpload-override")), false);
    const QVariant overridePaths = sub.value(QStringLiteral("override-specpaths"));
    if (f.maxParallelUpload_override && isList(overridePaths)) {
        // Adds to the built-in entries rather than replacing them: a stored list of one path gives
        // three with "hipaa" and "mpbak". Without the override flag, or without a list, the
        // built-in entries and the default override_upload stay.
        f.specPaths << stringsOf(overridePaths);
        f.override_upload = integerOr(sub.value(QStringLiteral("override-upload")), kDefaultOverrideUpload);
    }

    // A stored 0 would send every chunk with no size or time limit: it gets the default too.
    if (integerOr(sub.value(settingscontract::kChunkSizeKey), 0) == 0)
        sub.insert(settingscontract::kChunkSizeKey, kDefaultChunkSize);
    // The check above has already replaced a missing or zero size, so the fallback of 0 is not
    // reached.
    f.chunkSize = integerOr(sub.value(settingscontract::kChunkSizeKey), 0);
    if (integerOr(sub.value(QStringLiteral("uploadTimeout")), 0) == 0)
        sub.insert(QStringLiteral("uploadTimeout"), kDefaultUploadTimeout);
    f.uploadTimeout = integerOr(sub.value(QStringLiteral("uploadTimeout")), kDefaultUploadTimeout);
    writeDefault(sub, settingscontract::kMaxParallelDownloadKey, kDefaultMaxParallel);
    f.maxParallelDownload = integerOr(sub.value(settingscontract::kMaxParallelDownloadKey), kDefaultMaxParallel);

    // A version step resets this even when a value is stored: 300 becomes 900 again.
    // loopPathsInDevices is treated the same way, while the settings after it keep what is stored.
    if (versionStep || !sub.contains(QStringLiteral("baseTime")))
        sub.insert(QStringLiteral("baseTime"), kDefaultBaseTime);
    f.baseTime = integerOr(sub.value(QStringLiteral("baseTime")), kDefaultBaseTime);
    if (versionStep || !sub.contains(QStringLiteral("loopPathsInDevices")))
        sub.insert(QStringLiteral("loopPathsInDevices"), true);
    // The key exists by now, so the fallback only matters for a stored value that cannot be read
    // as a bool.
    f.loopPathsInDevices = boolOr(sub.value(QStringLiteral("loopPathsInDevices")), false);
    writeDefault(sub, QStringLiteral("loopPathsInNetworkDevices"), true);
    f.loopPathsInNetworkDevices = boolOr(sub.value(QStringLiteral("loopPathsInNetworkDevices")), false);
    writeDefault(sub, QStringLiteral("deleteIfMoveToExclusion"), false);
    f.deleteIfMoveToExclusion = boolOr(sub.value(QStringLiteral("deleteIfMoveToExclusion")), false);
    writeDefault(sub, QStringLiteral("deletingExcludedPaths"), QVariantList());
    f.deletingExcludedPaths = stringsOf(sub.value(QStringLiteral("deletingExcludedPaths")));
    writeDefault(sub, QStringLiteral("markAsDeletedAtStartup"), false);
    f.markAsDeletedAtStartup = boolOr(sub.value(QStringLiteral("markAsDeletedAtStartup")), false);

    // Marks the run as not yet closed, and must come before writeOwnedKeys() stores it. If the
    // process ends without setClosedOk(true) and a save, the next load finds false.
    f.closedOk = false;
    // Ends the version step, so that the resets above happen once per version and later changes to
    // those values last.
    sub.insert(QStringLiteral("lastPlistVersion"), f.currentPlistVersion);
    // Writes the parsed values back, which also repairs wrong types: a backed-up paths entry that
    // was no dictionary is stored as an empty one.
    writeOwnedKeys(sub, f);
}

// The first "QBackupD" of a domain.
QVariantMap QNeoBackupDConfig::defaultSettings(const QVariantMap& domain, const Fields& f)
{
    // lastPlistVersion starts at 0, so the next load takes a version step whenever
    // currentPlistVersion is above 0.
    return {
        {backupcontract::kBackuppedPathsKey, QVariantMap()},
        {backupcontract::kExcludedPathsKey, QVariantList()},
        {QStringLiteral("lastPlistVersion"), qint64(0)},
        {backupcontract::kUrlKey, vaskApiUrlOf(domain)},
        {QStringLiteral("cachedSnapshotCursor"), qint64(1)},
        {settingscontract::kMaxParallelDownloadKey, kDefaultMaxParallel},
        {settingscontract::kMaxParallelUploadKey, kDefaultMaxParallel},
        {QStringLiteral("maxParallelUpload-override"), false},
        {QStringLiteral("override-specpaths"), QVariantList()},
        {QStringLiteral("override-upload"), kDefaultOverrideUpload},
        {settingscontract::kChunkSizeKey, kDefaultChunkSize},
        {QStringLiteral("uploadTimeout"), kDefaultUploadTimeout},
        {QStringLiteral("loopPathsInDevices"), true},
        {QStringLiteral("loopPathsInNetworkDevices"), true},
        {settingscontract::kUseSSLKey, true},
        {QStringLiteral("Resumable"), true},
        {QStringLiteral("Gzip"), false},
        {QStringLiteral("baseTime"), kDefaultBaseTime},
        {QStringLiteral("closedOk"), true},
        {QStringLiteral("deleteIfMoveToExclusion"), false},
        {QStringLiteral("deletingExcludedPaths"), QVariantList()},
        {QStringLiteral("markAsDeletedAtStartup"), false},
        {QStringLiteral("currentPlistVersion"), f.currentPlistVersion},
    };
}

// The keys the service itself changes, shared by load and save. Other keys in the sub-dictionary
// stay as found, so a save does not undo edits made to them elsewhere.
void QNeoBackupDConfig::writeOwnedKeys(QVariantMap& sub, const Fields& f)
{
    sub.insert(backupcontract::kBackuppedPathsKey, f.backuppedPaths);
    sub.insert(backupcontract::kExcludedPathsKey, f.excludedPaths);
    sub.insert(QStringLiteral("cachedSnapshotCursor"), f.cachedSnapshotCursor);
    sub.insert(QStringLiteral("closedOk"), f.closedOk);
    sub.insert(settingscontract::kUseSSLKey, f.useSSL);
}

void QNeoBackupDConfig::load()
{
    // Collected in a local copy, so the mutex is not held around the work on the settings file and
    // getters see either the old fields or the complete new ones.
    Fields loaded;
    loadDomain([&](QVariantMap& domain, bool existed) {
        // Each call of the callback starts from the defaults; applyStoredSettings() appends to
        // specPaths, so leftovers from an earlier call would appear twice.
        loaded = Fields();
        // Set before the branches below, because both defaultSettings() and applyStoredSettings()
        // read the version.
        loaded.currentPlistVersion = integerOr(domain.value(kBuildNumberKey), 0);
        loaded.debugLog = boolOr(domain.value(kDebugLogKey), false);
        // With no domain there is nothing to complete: no keys are inserted, and the remaining
        // fields keep their in-class defaults.
        if (!existed)
            return;
        if (!domain.contains(kSubDictionaryKey)) {
            // The new dictionary is not read back; for this load the fields stay at their in-class
            // defaults.
            domain.insert(kSubDictionaryKey, defaultSettings(domain, loaded));
            return;
        }
        // An entry that is no dictionary is read as an empty one, so the fields still get usable
        // values. The entry is then removed instead of being filled with defaults, and a later
        // save or load creates a new one.
        const bool damaged = !isMap(domain.value(kSubDictionaryKey));
        QVariantMap sub = damaged ? QVariantMap() : domain.value(kSubDictionaryKey).toMap();
        applyStoredSettings(sub, domain, loaded);
        if (damaged)
            domain.remove(kSubDictionaryKey);
        else
            domain.insert(kSubDictionaryKey, sub);
    });
    QMutexLocker lock(&mutex());
    m_fields = loaded;
}

// A domain without "QBackupD" (or with a damaged one) gets a new one, so that
// the backup sets and exclusions are never dropped.
void QNeoBackupDConfig::saveSettings()
{
    // The snapshot releases the mutex before the settings file is touched, and the callback writes
    // from this copy even if a setter runs meanwhile.
    const Fields fields = snapshot();
    saveSubDictionary([&](QVariantMap& sub) { writeOwnedKeys(sub, fields); });
}

void QNeoBackupDConfig::reloadSettings()
{
    forgetClientSecret();
    // Read before the lock is taken. A missing or damaged sub-dictionary gives an empty map, and
    // so empty path lists.
    const QVariantMap sub = domain().value(kSubDictionaryKey).toMap();
    QMutexLocker lock(&mutex());
    // Replaces what is in memory, so path or cursor changes not yet saved are lost. Fields not
    // listed here, such as the parallel limits and useSSL, keep their values from load(), and no
    // defaults are written to the file.
    m_fields.backuppedPaths = sub.value(backupcontract::kBackuppedPathsKey).toMap();
    m_fields.excludedPaths = stringsOf(sub.value(backupcontract::kExcludedPathsKey));
    m_fields.deletingExcludedPaths = stringsOf(sub.value(QStringLiteral("deletingExcludedPaths")));
    m_fields.cachedSnapshotCursor = integerOr(sub.value(QStringLiteral("cachedSnapshotCursor")), 0);
    // Missing values keep working defaults rather than a zero size or time-out.
    m_fields.chunkSize = integerOr(sub.value(settingscontract::kChunkSizeKey), kDefaultChunkSize);
    m_fields.uploadTimeout = integerOr(sub.value(QStringLiteral("uploadTimeout")), kDefaultUploadTimeout);
}
