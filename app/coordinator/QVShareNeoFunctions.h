#pragma once

#include "app/coordinator/QVSharedNeoData.h"

#include "interfaces/SettingsContract.h"
#include "platform/error/Error.h"

#include <QString>

#include <functional>

// Helpers the coordinator and the account code share: the host identifier,
// the system version, whether a usable sign-in is stored, saving the account
// information, and the wipes of an upgrade or a disconnection. Each runs on
// its caller's thread; failures are printed, never returned.
class QVShareNeoFunctions {
public:
    // Reads the password of the keychain item of `account` (our service).
    using PasswordReader = std::function<platform::Error(const QString& account, QString* password)>;

    static inline const QString kAccountInfoKey = settingscontract::kAccountInfoKey;
    static inline const QString kUsernameKey = settingscontract::kUsernameKey;
    static inline const QString kPasswordKey = QStringLiteral("Quarn Password");
    static inline const QString kTokenKey = settingscontract::kTokenKey;
    static inline const QString kUuidKey = QStringLiteral("uuid");
    static inline const QString kKeychainService = QStringLiteral("com.veltranic.QuarnDrive-Vask");
    // Kept in the support folder when the machine has no identifier to derive one from.
    static inline const QString kHostIdentifierFileName = QStringLiteral("hostUUID");
    static inline const QString kOsReleasePath = QStringLiteral("/etc/os-release");

    // The keychain of this desktop.
    static PasswordReader keychainReader();

    // Stores this computer's identifier under "uuid" of the account
    // information: derived from the machine id, or, when the machine has
    // none, a random identifier made once and kept in the support folder, so
    // two computers never share the all-zero identifier.
    static void getAndSetHostUUID(QVSharedNeoData& data = QVSharedNeoData::sharedInstance());
    // As above, with the machine's derived identifier from `machineIdentifier` (empty: none).
    static void getAndSetHostUUID(QVSharedNeoData& data, const std::function<QString()>& machineIdentifier);
    // "major.minor.patch" of the running system from os-release's VERSION_ID
    // (missing parts are 0); "0.0.0" when it names none.
    static QString macOSVersion(const QString& osReleasePath = kOsReleasePath);
    // True when a user name is stored and the keychain holds a non-empty
    // password for it, or a non-empty token is stored.
    static bool userAuthenticated(const PasswordReader& readPassword = keychainReader());
    // Writes the account information without its password to the settings;
    // the in-memory copy keeps the password.
    static void saveAccountInfo(QVSharedNeoData& data = QVSharedNeoData::sharedInstance());
    static void deleteCacheFolder(QVSharedNeoData& data = QVSharedNeoData::sharedInstance());
    // Removes the databases the engine keeps in each "db" folder of the
    // cache folder, and only those (by name), with their journal files.
    static void deleteAllDatabases(QVSharedNeoData& data = QVSharedNeoData::sharedInstance());
    // Removes every key of the settings and the schedule settings file.
    static void deletePLists(QVSharedNeoData& data = QVSharedNeoData::sharedInstance());

private:
    static QString persistedRandomHostUUID(const QString& supportFolder);
    static bool isEngineDatabaseName(const QString& name);
};
