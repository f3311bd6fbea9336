#pragma once

#include "interfaces/BackupContract.h"
#include "interfaces/SettingsContract.h"
#include "interfaces/SyncContract.h"
#include "platform/settings/SettingsDomain.h"

#include <QString>

// The keys of the main application's settings domain that the account calls
// read and write, and the domain itself.
namespace accountsettings {

inline const QString kApiUrlKey = settingscontract::kApiUrlKey;
inline const QString kStatusUrlKey = QStringLiteral("VaskStatusURL");
inline const QString kDevicePresenceUrlKey = QStringLiteral("VaskDevicePresenceURL");
inline const QString kClientSecretKey = settingscontract::kClientSecretKey;
inline const QString kUseSSLKey = settingscontract::kUseSSLKey;
inline const QString kReAuthKey = settingscontract::kReAuthKey;
inline const QString kBackupKey = backupcontract::kSettingsKey;
inline const QString kSyncKey = synccontract::kSettingsKey;
inline const QString kBackupUrlKey = backupcontract::kUrlKey;
inline const QString kSyncUrlKey = synccontract::kUrlKey;
inline const QString kChunkSizeKey = settingscontract::kChunkSizeKey;
inline const QString kMaxVersionNumKey = backupcontract::kMaxVersionNumKey;
inline const QString kLocalDeleteDaysKey = backupcontract::kLocalDeleteDaysKey;
inline const QString kMaxParallelUploadKey = settingscontract::kMaxParallelUploadKey;
inline const QString kMaxParallelDownloadKey = settingscontract::kMaxParallelDownloadKey;
inline const QString kBackuppedPathsKey = backupcontract::kBackuppedPathsKey;
inline const QString kExcludedPathsKey = backupcontract::kExcludedPathsKey;

inline constexpr qint64 kDefaultChunkSize = 2048000;

// Made afresh for each use: the domain's file follows the environment of the moment.
inline platform::SettingsDomain domain() { return platform::SettingsDomain(platform::kQuarnDomain); }

} // namespace accountsettings
