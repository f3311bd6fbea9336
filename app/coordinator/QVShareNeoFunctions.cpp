/*
 * Manages the local traces of an account: the host identifier, the stored sign-in, the cache and
 * the settings. The functions keep no state of their own; in-memory account data and the support
 * folder's path come from the QVSharedNeoData passed in, while userAuthenticated looks at the
 * saved settings instead. The wipes return nothing and only log trouble. deleteCacheFolder takes
 * the databases with it, whereas deleteAllDatabases leaves the rest of the cache in place.
 */
#include "app/coordinator/QVShareNeoFunctions.h"

#include "core/util/FileUtilities.h"
#include "core/util/SettingsValues.h"
#include "platform/keychain/Keychain.h"
#include "platform/log/Log.h"
#include "platform/settings/SettingsDomain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

using settingsvalues::stringOf;

namespace {

const QString kCacheFolderName = QStringLiteral("cache");
const QString kDatabaseFolderName = QStringLiteral("db");
const QString kScheduleConfigName = QStringLiteral("vaskScheduleConfig.plist");
const QString kDatabaseSuffix = QStringLiteral(".db");
// Files SQLite keeps beside a database while it is open or after a crash.
const QStringList kDatabaseCompanionSuffixes{QStringLiteral("-wal"), QStringLiteral("-shm"),
                                             QStringLiteral("-journal")};
const QString kVersionIdKey = QStringLiteral("VERSION_ID=");
constexpr int kVersionParts = 3;

QString textFileLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readLine().trimmed());
}

} // namespace

QVShareNeoFunctions::PasswordReader QVShareNeoFunctions::keychainReader()
{
    return [](const QString& account, QString* password) {
        return platform::Keychain().readPassword(kKeychainService, account, password);
    };
}

void QVShareNeoFunctions::getAndSetHostUUID(QVSharedNeoData& data)
{
    getAndSetHostUUID(data, stringWithCurrentHostUUID);
}

void QVShareNeoFunctions::getAndSetHostUUID(QVSharedNeoData& data, const std::function<QString()>& machineIdentifier)
{
    // The identifier is settled before updateAccountInfo is called: that function holds the data's
    // non-recursive lock while the change runs, and applicationSupportPath takes the same lock, so
    // asking for the path inside the change would deadlock.
    QString uuid = machineIdentifier();
    if (uuid.isEmpty())
        uuid = persistedRandomHostUUID(data.applicationSupportPath());
    data.updateAccountInfo([&](QVariantMap& info) { info.insert(kUuidKey, uuid); });
}

QString QVShareNeoFunctions::persistedRandomHostUUID(const QString& supportFolder)
{
    const QString path = QDir(supportFolder).filePath(kHostIdentifierFileName);
    // Only the first line counts. A missing, empty or malformed file gives no valid UUID and falls
    // through to making a new one, which replaces the file.
    const QString stored = textFileLine(path).toUpper();
    if (!QUuid::fromString(stored).isNull())
        return stored;
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // QSaveFile writes to a temporary file and swaps it in at commit, so a failed write can't
    // leave a truncated identifier behind. The new value is returned even when saving fails.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(made.toLatin1() + '\n') < 0 || !file.commit())
        QV_LOG("the host identifier could not be kept in %s", qPrintable(path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return made;
}

QString QVShareNeoFunctions::macOSVersion(const QString& osReleasePath)
{
    QFile file(osReleasePath);
    QString versionId;
    if (file.open(QIODevice::ReadOnly)) {
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine().trimmed());
            if (line.startsWith(kVersionIdKey))
                versionId = line.mid(kVersionIdKey.size()).remove(u'"').remove(u'\'');
        }
    }
    // Reading stops at the first part that isn't a plain number, or after three parts, and zeros
    // fill the rest. A VERSION_ID of "24.04" gives 24 and 4, as the number conversion drops the
    // leading zero, and ends as 24.4.0; 12.rc1.5 ends as 12.0.0.
    QStringList parts;
    for (const QString& part : versionId.split(u'.')) {
        bool ok = false;
        const uint number = part.toUInt(&ok);
        if (!ok || parts.size() == kVersionParts)
            break;
        parts << QString::number(number);
    }
    while (parts.size() < kVersionParts)
        parts << QStringLiteral("0");
    return parts.join(u'.');
}

bool QVShareNeoFunctions::userAuthenticated(const PasswordReader& readPassword)
{
    const QVariantMap stored = platform::SettingsDomain(platform::kQuarnDomain).subDictionary(kAccountInfoKey);
    const QString username = stringOf(stored.value(kUsernameKey)).value_or(QString());
    if (username.isEmpty())
        return false;
    // A stored token settles the answer without touching the keychain.
    if (!stringOf(stored.value(kTokenKey)).value_or(QString()).isEmpty())
        return true;
    QString password;
    return readPassword(username, &password).isNull() && !password.isEmpty();
}

void QVShareNeoFunctions::saveAccountInfo(QVSharedNeoData& data)
{
    QVariantMap stored = data.accountInfo();
    stored.remove(kPasswordKey);
    platform::Error error;
    if (!platform::SettingsDomain(platform::kQuarnDomain).setValue(kAccountInfoKey, stored, &error))
        QV_LOG("the account information could not be saved: %s", qPrintable(error.description()));
}

void QVShareNeoFunctions::deleteCacheFolder(QVSharedNeoData& data)
{
    QDir cache(QDir(data.applicationSupportPath()).filePath(kCacheFolderName));
    // A folder that was not there is logged just like a failed removal.
    if (!cache.exists() || !cache.removeRecursively())
        platform::log::writePlain(QStringLiteral("Delete Cache Folder"));
}

// Strips one companion suffix and asks again about the rest: main.db-wal becomes main.db and
// matches, while main-wal becomes main and doesn't. A bare .db is refused, since something must
// stand before the suffix.
bool QVShareNeoFunctions::isEngineDatabaseName(const QString& name)
{
    if (name.endsWith(kDatabaseSuffix))
        return name.size() > kDatabaseSuffix.size();
    for (const QString& suffix : kDatabaseCompanionSuffixes) {
        if (name.endsWith(suffix))
            return isEngineDatabaseName(name.chopped(suffix.size()));
    }
    return false;
}

void QVShareNeoFunctions::deleteAllDatabases(QVSharedNeoData& data)
{
    const QDir cache(QDir(data.applicationSupportPath()).filePath(kCacheFolderName));
    if (!cache.exists()) {
        platform::log::writePlain(QStringLiteral("contents error"));
        return;
    }
    const auto folders = QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden;
    for (const QString& name : cache.entryList(folders, QDir::Name)) {
        const QDir databases(cache.filePath(name + u'/' + kDatabaseFolderName));
        const auto files = QDir::Files | QDir::NoSymLinks | QDir::Hidden;
        for (const QString& file : databases.entryList(files, QDir::Name)) {
            // The first database file that can't be removed ends the whole sweep, so later files
            // and folders stay.
            if (isEngineDatabaseName(file) && !QFile::remove(databases.filePath(file))) {
                platform::log::writePlain(QStringLiteral("contents error"));
                return;
            }
        }
    }
}

void QVShareNeoFunctions::deletePLists(QVSharedNeoData& data)
{
    platform::Error error;
    // A failure to clear the settings is logged and doesn't stop the removal of the schedule file
    // below.
    if (!platform::SettingsDomain(platform::kQuarnDomain).update([](QVariantMap& domain) { domain.clear(); }, &error))
        QV_LOG("the settings could not be cleared: %s", qPrintable(error.description()));
    const QString schedule = QDir(data.applicationSupportPath()).filePath(kScheduleConfigName);
    if (QFileInfo::exists(schedule) && !QFile::remove(schedule))
        platform::log::writePlain(QStringLiteral("remove Error"));
}
