#pragma once

#include "platform/settings/SettingsDomain.h"

#include <QString>

// The keys of the main application's settings domain that the account calls
// read and write, and the domain itself.
namespace accountsettings {

inline const QString kApiUrlKey = QStringLiteral("VaskAPIURL");
inline const QString kStatusUrlKey = QStringLiteral("VaskStatusURL");
inline const QString kDevicePresenceUrlKey = QStringLiteral("VaskDevicePresenceURL");
inline const QString kClientSecretKey = QStringLiteral("QuarnClientSecret");
inline const QString kUseSSLKey = QStringLiteral("UseSSL");
inline const QString kReAuthKey = QStringLiteral("Quarn ReAuth");
inline const QString kBackupKey = QStringLiteral("QBackupD");
inline const QString kSyncKey = QStringLiteral("QSyncVaskD");
inline const QString kBackupUrlKey = QStringLiteral("qBackupDUrl");
inline const QString kSyncUrlKey = QStringLiteral("qSyncVaskDUrl");
inline const QString kChunkSizeKey = QStringLiteral("chunkSize");
inline const QString kMaxVersionNumKey = QStringLiteral("maxVersionNum");
inline const QString kLocalDeleteDaysKey = QStringLiteral("numOfDaysBeforDeleteDeletedLocallyfile");
inline const QString kMaxParallelUploadKey = QStringLiteral("maxParallelUpload");
inline const QString kMaxParallelDownloadKey = QStringLiteral("maxParallelDownload");
inline const QString kBackuppedPathsKey = QStringLiteral("backuppedPaths");
inline const QString kExcludedPathsKey = QStringLiteral("excludedPaths");

inline constexpr qint64 kDefaultChunkSize = 2048000;

// Made afresh for each use: the domain's file follows the environment of the moment.
inline platform::SettingsDomain domain() { return platform::SettingsDomain(platform::kQuarnDomain); }

} // namespace accountsettings
