#pragma once

#include <QString>

// The backup service's status keys, as clients read them.
namespace qbackupstatus {

inline const QString qbackupdStatusNotReady = QStringLiteral("qbackupdStatusNotReady");
inline const QString qbackupdStatusMigratingRemoteSnapshot = QStringLiteral("qbackupdStatusMigratingRemoteSnapshot");
inline const QString qbackupdStatusBootStrapping = QStringLiteral("qbackupdStatusBootStrapping");
inline const QString qbackupdStatusStarted = QStringLiteral("qbackupdStatusStarted");
inline const QString qbackupdStatusIdle = QStringLiteral("qbackupdStatusIdle");
inline const QString qbackupdStatusLoadingRemoteSnapshot = QStringLiteral("qbackupdStatusLoadingRemoteSnapshot");
inline const QString qbackupdStatusRetrivingRemoteSnapshot = QStringLiteral("qbackupdStatusRetrivingRemoteSnapshot");
inline const QString qbackupdStatusScanning = QStringLiteral("qbackupdStatusScanning");
inline const QString qbackupdStatusDiff = QStringLiteral("qbackupdStatusDiff");
inline const QString qbackupdStatusEnqueueing = QStringLiteral("qbackupdStatusEnqueueing");
inline const QString qbackupdStatusUploading = QStringLiteral("qbackupdStatusUploading");
inline const QString qbackupdStatusDownloading = QStringLiteral("qbackupdStatusDownloading");
inline const QString qbackupdStatusBackupCompleted = QStringLiteral("qbackupdStatusBackupCompleted");
// A pass ended with items that failed; they are tried again after a pause.
inline const QString qbackupdStatusBackupIncomplete = QStringLiteral("qbackupdStatusBackupIncomplete");
// Start-up found no trusted server to talk to; it tries again after a pause.
inline const QString qbackupdStatusServerUnreachable = QStringLiteral("qbackupdStatusServerUnreachable");
inline const QString qbackupdStatusPause = QStringLiteral("qbackupdStatusPause");
inline const QString qbackupdStatusPauseByScheduler = QStringLiteral("qbackupdStatusPauseByScheduler");

} // namespace qbackupstatus
