// The start-up configuration: fills missing settings with their defaults,
// restores the in-memory account, records the build numbers and applies the
// one-time migrations of an upgrade.
#include "app/coordinator/QVNeoAppDelegate.h"

#include "app/coordinator/BuildInfo.h"
#include "app/coordinator/QVNeoLoginItems.h"

#include "core/util/SettingsValues.h"
#include "interfaces/BackupContract.h"
#include "interfaces/SettingsContract.h"
#include "interfaces/SyncContract.h"
#include "platform/log/Log.h"
#include "platform/settings/SettingsDomain.h"

#include <QUrl>

#include <array>

using namespace settingsvalues;

namespace {

#ifndef QV_DEFAULT_API_URL
#error "QV_DEFAULT_API_URL must be set by the build"
#endif
const QString kDefaultApiUrl = QStringLiteral(QV_DEFAULT_API_URL);
// Addresses earlier releases used: the former edition API host, the former
// file-space server host and the former space host.
const std::array<QString, 3> kRetiredApiUrls = {QStringLiteral("https://api.quarndrive-vask.com"),
                                               QStringLiteral("https://vask.veltranic.com"),
                                               QStringLiteral("http://vask-api.veltranic.com")};

const QString kDebugLogKey = settingscontract::kDebugLogKey;
const QString kApiUrlKey = settingscontract::kApiUrlKey;
const QString kMaxDepthKey = QStringLiteral("IAMaxDepth");
const QString kLoadAtLoginKey = QStringLiteral("LoadAtLogin");
const QString kBuildNumberKey = settingscontract::kBuildNumberKey;
const QString kCloneBuildNumberKey = QStringLiteral("Quarn Clone Build Number");
const QString kProcedureCompletedKey = QStringLiteral("IAProcedureCompleted");
const QString kBackupSettingsKey = backupcontract::kSettingsKey;
const QString kSyncSettingsKey = synccontract::kSettingsKey;
const QString kBackuppedPathsKey = backupcontract::kBackuppedPathsKey;
const QString kChunkSizeKey = settingscontract::kChunkSizeKey;

constexpr qint64 kDefaultMaxDepth = 4;
// Build-number thresholds of the migrations.
constexpr qint64 kLastBuildWithOldCache = 6576;
constexpr qint64 kFirstBuildWithWrongDepth = 9836;
constexpr qint64 kLastBuildWithWrongDepth = 10119;
constexpr qint64 kFirstBuildWithLoginItem = 52301;
constexpr qint64 kFirstBuildWithLargeChunks = 59001;
constexpr qint64 kOldChunkSize = 200000;
constexpr qint64 kNewChunkSize = 2048000;

// The groups of the account information copied from the stored copy; each
// group after the first only when the stored copy has its first key.
const std::array<QStringList, 4> kAccountGroups = {
    QStringList{QStringLiteral("Quarn Username"), QStringLiteral("Quarn Password"), QStringLiteral("Quarn Fullname"),
                QStringLiteral("Quarn Email")},
    QStringList{QStringLiteral("Account Space"), QStringLiteral("QuarnUp Used Space"),
                QStringLiteral("Space Used Space"), QStringLiteral("Sync Used Space"), QStringLiteral("TM Used Space"),
                QStringLiteral("Total Used Space")},
    QStringList{QStringLiteral("Account Status"), QStringLiteral("Account Type"),
                QStringLiteral("Subscription Start Date"), QStringLiteral("Current Plan")},
    QStringList{QStringLiteral("Unlimited Plan"), QStringLiteral("Unlimited Typology")},
};

// A decimal integer with an optional sign and nothing else.
std::optional<qint64> decimalInteger(const QString& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    // toLongLong() tolerates blanks around the number, so the comparison with the trimmed text is
    // what rejects " 12 ". Empty, non-numeric and overflowing texts already fail through ok.
    if (!ok || text.trimmed() != text)
        return std::nullopt;
    return value;
}

// Made afresh for each use: the domain's file follows the environment of the moment.
platform::SettingsDomain domain() { return platform::SettingsDomain(platform::kQuarnDomain); }

// A failed write is logged and not reported to the caller, which carries on; code that needs the
// stored value reads it again.
void writeSetting(const QString& key, const QVariant& value)
{
    platform::Error error;
    if (!domain().setValue(key, value, &error))
        QV_LOG("%s could not be written: %s", qPrintable(key), qPrintable(error.description()));
}

} // namespace

QVNeoAppDelegate::BundleInfo QVNeoAppDelegate::BundleInfo::ofThisBuild()
{
    return {buildinfo::bundleVersion(), buildinfo::cloneVersion()};
}

// The order matters: recordBuildNumbers() must run before the final comparison, because it sets
// both versions. m_plistVersion keeps the number found before the setting was overwritten, so 6000
// in the settings and a build 59001 still count as an upgrade, while an equal or older build skips
// the migrations.
void QVNeoAppDelegate::loadConfiguration()
{
    const QVariantMap settings = domain().dictionary();
    if (settings.contains(QVShareNeoFunctions::kAccountInfoKey))
        restoreAccountInfo(settings.value(QVShareNeoFunctions::kAccountInfoKey).toMap());
    // A missing or non-numeric setting leaves the flag as it was.
    if (isNumber(settings.value(kDebugLogKey)))
        m_debugLog = settings.value(kDebugLogKey).toBool();
    completeApiAddress();
    if (!domain().value(kMaxDepthKey).isValid())
        writeSetting(kMaxDepthKey, kDefaultMaxDepth);
    // Read back from the domain after the default was filled in, so memory takes the stored depth,
    // not an assumed one.
    m_deps.data->setIAMaxDepth(integerOr(domain().value(kMaxDepthKey), 0));
    // Any stored value, false included, counts as a decision already made, and no login item is
    // added at this point.
    if (!domain().value(kLoadAtLoginKey).isValid())
        completeLoginItem();
    recordBuildNumbers();
    const QVariant backup = domain().value(kBackupSettingsKey);
    // A backup selection with at least one path marks the procedure as completed; an empty or
    // missing selection leaves that setting untouched.
    if (isMap(backup) && !backup.toMap().value(kBackuppedPathsKey).toMap().isEmpty())
        writeSetting(kProcedureCompletedKey, true);
    if (m_deps.updateNotificationTimer)
        m_deps.updateNotificationTimer();
    if (m_plistVersion.value_or(0) < m_currentVersion.value_or(0))
        applyUpgradeMigrations();
}

void QVNeoAppDelegate::restoreAccountInfo(const QVariantMap& stored)
{
    const std::optional<QString> username = stringOf(stored.value(QVShareNeoFunctions::kUsernameKey));
    QString keychainPassword;
    // The keychain is asked only for a non-empty user name, and a null result from the reader
    // means success. This happens before updateAccountInfo(), so the reader does not run inside
    // the update.
    const bool fromKeychain = username && !username->isEmpty() && m_deps.readPassword
                              && m_deps.readPassword(*username, &keychainPassword).isNull();
    m_deps.data->updateAccountInfo([&](QVariantMap& info) {
        for (const QStringList& group : kAccountGroups) {
            // Comparing addresses singles out the first group, which is always processed. A later
            // group without its first key in the stored copy is skipped whole, leaving the values
            // in memory alone. Within a processed group, a key the stored copy lacks is removed:
            // with "Account Space" stored but not "TM Used Space", the latter disappears from
            // memory.
            if (&group != &kAccountGroups.front() && !stored.contains(group.front()))
                continue;
            for (const QString& key : group) {
                if (stored.contains(key))
                    info.insert(key, stored.value(key));
                else
                    info.remove(key);
            }
        }
        // Done after the copying so that the keychain's password wins over one copied under the
        // same key. When the keychain gave none, the result of the copying stands.
        if (fromKeychain)
            info.insert(QVShareNeoFunctions::kPasswordKey, keychainPassword);
    });
}

// Replaces a missing or retired address with the default and leaves other stored values alone.
// Retired addresses are matched by prefix, so one followed by a path counts too. The setting is
// then read again, and without text in it the address in memory becomes an empty QUrl.
void QVNeoAppDelegate::completeApiAddress()
{
    const QVariant stored = domain().value(kApiUrlKey);
    bool retired = false;
    for (const QString& address : kRetiredApiUrls)
        retired = retired || (isString(stored) && stored.toString().startsWith(address));
    if (!stored.isValid() || retired)
        writeSetting(kApiUrlKey, kDefaultApiUrl);
    const std::optional<QString> address = stringOf(domain().value(kApiUrlKey));
    m_deps.data->setInfoApiUrl(QUrl(address.value_or(QString())));
}

// The setting is written only once the login item was added. After a failure it stays as it was,
// so if it was absent, the next loadConfiguration() tries again.
void QVNeoAppDelegate::completeLoginItem()
{
    if (m_deps.loginItems && m_deps.loginItems->addLoginItem(m_deps.loginItems->mainBundleURL()))
        writeSetting(kLoadAtLoginKey, true);
}

void QVNeoAppDelegate::recordBuildNumbers()
{
    if (!domain().value(kBuildNumberKey).isValid())
        writeSetting(kBuildNumberKey, 0);
    // Must be taken before the current number is written below, or the previous build would be
    // lost and no upgrade noticed.
    m_plistVersion = integerOr(domain().value(kBuildNumberKey), 0);
    platform::log::writePlain(QStringLiteral("QuarnDrive build plistVersion: %1").arg(*m_plistVersion));
    if (m_deps.bundle.bundleVersion)
        m_currentVersion = decimalInteger(*m_deps.bundle.bundleVersion);
    // Without a usable build number the stored one stands in, so both versions are equal and no
    // migration runs. It also guarantees a value for the dereference below.
    if (!m_currentVersion)
        m_currentVersion = m_plistVersion;
    writeSetting(kBuildNumberKey, *m_currentVersion);
    platform::log::writePlain(QStringLiteral("QuarnDrive build currentVersion: %1").arg(*m_currentVersion));

    // The clone application ships in the same package, so there is nothing to
    // copy; its number is kept for the programs that read it.
    m_oldCloneVersion = integerOr(domain().value(kCloneBuildNumberKey), 0);
    // A missing or non-decimal clone number is recorded as 0.
    m_newCloneVersion = decimalInteger(m_deps.bundle.cloneVersion.value_or(QStringLiteral("0"))).value_or(0);
    writeSetting(kCloneBuildNumberKey, *m_newCloneVersion);
}

// The first two steps depend on the build being left, the last two on the build being started.
// Going from 10000 to 59001 keeps the cache, resets the depth (9836 to 10119 inclusive), adds the
// login item and converts the chunk sizes. With no earlier number, previous is 0 and the cache and
// databases are deleted.
void QVNeoAppDelegate::applyUpgradeMigrations()
{
    const qint64 previous = m_plistVersion.value_or(0);
    const qint64 current = m_currentVersion.value_or(0);
    if (previous <= kLastBuildWithOldCache) {
        QVShareNeoFunctions::deleteCacheFolder(*m_deps.data);
        QVShareNeoFunctions::deleteAllDatabases(*m_deps.data);
    }
    if (previous >= kFirstBuildWithWrongDepth && previous <= kLastBuildWithWrongDepth)
        writeSetting(kMaxDepthKey, kDefaultMaxDepth);
    if (current >= kFirstBuildWithLoginItem)
        completeLoginItem();
    // Tested against the new build, so this repeats at later upgrades; only a size of exactly
    // 200000 is replaced, and other sizes stay.
    if (current >= kFirstBuildWithLargeChunks) {
        for (const QString& key : {kBackupSettingsKey, kSyncSettingsKey}) {
            if (!isMap(domain().value(key)))
                continue;
            domain().update([&](QVariantMap& settings) {
                QVariantMap sub = settings.value(key).toMap();
                // Checked again inside the update, since the settings may have changed after the
                // test above. sub is a copy and has to be put back into settings to take effect.
                if (isMap(settings.value(key)) && isNumber(sub.value(kChunkSizeKey))
                    && sub.value(kChunkSizeKey).toLongLong() == kOldChunkSize) {
                    sub.insert(kChunkSizeKey, kNewChunkSize);
                    settings.insert(key, sub);
                }
            });
        }
    }
    writeSetting(kBuildNumberKey, current);
}
