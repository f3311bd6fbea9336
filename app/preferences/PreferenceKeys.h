#pragma once

#include <QString>

// The keys of the main settings domain that only the preferences and the
// services' own settings readers name; the shared ones live in
// interfaces/SettingsContract.h, BackupContract.h and SyncContract.h.
namespace preferencekeys {
// In both service dictionaries.
inline const QString kResumable = QStringLiteral("Resumable");
inline const QString kGzip = QStringLiteral("Gzip");
// In the backup service's dictionary.
inline const QString kUploadTimeout = QStringLiteral("uploadTimeout");
inline const QString kLoopDevices = QStringLiteral("loopPathsInDevices");
inline const QString kLoopNetworkDevices = QStringLiteral("loopPathsInNetworkDevices");
inline const QString kBaseTime = QStringLiteral("baseTime");
inline const QString kOverrideOn = QStringLiteral("maxParallelUpload-override");
inline const QString kOverrideWords = QStringLiteral("override-specpaths");
inline const QString kOverrideUpload = QStringLiteral("override-upload");
inline const QString kRestoreToOrigin = QStringLiteral("RestoreToOrigin");
inline const QString kRestoreDestination = QStringLiteral("RestoreDestination");
// The file-space browser's settings dictionary and its cache limit (megabytes).
inline const QString kSpaceSettings = QStringLiteral("QuarnSpaceVask");
inline const QString kCacheSize = QStringLiteral("cacheSize");
// Top level: set while a first installation has not finished; the cloud
// schedule's Save then leaves the backup paused.
inline const QString kFirstInstallation = QStringLiteral("FirstInstallation");
inline const QString kLoadAtLogin = QStringLiteral("LoadAtLogin");
} // namespace preferencekeys
