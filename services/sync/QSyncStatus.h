#pragma once

#include <QString>

// The status keys of the sync service, as its clients read them.
namespace qsyncstatus {

inline const QString syncStatusNotReady = QStringLiteral("syncStatusNotReady");
// The start sequence is running.
inline const QString syncStatusBootStrapping = QStringLiteral("syncStatusBootStrapping");
// The start sequence is over: the remote snapshot is held and the service is ready.
inline const QString syncStatusStarted = QStringLiteral("syncStatusStarted");
inline const QString syncStatusPause = QStringLiteral("syncStatusPause");
inline const QString syncStatusLoadingRemoteSnapshot = QStringLiteral("syncStatusLoadingRemoteSnapshot");
inline const QString syncStatusRetrivingRemoteSnapshot = QStringLiteral("syncStatusRetrivingRemoteSnapshot");
inline const QString syncStatusScanning = QStringLiteral("syncStatusScanning");
inline const QString syncStatusDiff = QStringLiteral("syncStatusDiff");
inline const QString syncStatusEnqueueing = QStringLiteral("syncStatusEnqueueing");
inline const QString syncStatusUploading = QStringLiteral("syncStatusUploading");
inline const QString syncStatusDownloading = QStringLiteral("syncStatusDownloading");
inline const QString syncStatusCompleted = QStringLiteral("syncStatusCompleted");
// Only in the status reply: uploads or downloads are running.
inline const QString syncStatusTransfer = QStringLiteral("syncStatusTransfer");

} // namespace qsyncstatus
