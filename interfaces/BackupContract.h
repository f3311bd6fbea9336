#pragma once

#include <QString>
#include <QStringList>

// What the backup service and the programs around it (tray application,
// restore service, agents) agree on besides the bus interface: its status
// keys, its settings, the files it keeps and the notifications it posts.
// Everyone reads these from here; the values are on the wire or on disk, so
// they never change.

// The status keys of getBackupStatus() ("status" and the keys of "info").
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
// The info of qbackupdStatusServerUnreachable: "error", a sentence for the
// log, and "reason", which is "certificate" while the server's certificate
// is not trusted.
inline const QString kServerUnreachableErrorKey = QStringLiteral("error");
inline const QString kServerUnreachableReasonKey = QStringLiteral("reason");
inline const QString kServerUnreachableCertificate = QStringLiteral("certificate");
inline const QString qbackupdStatusPause = QStringLiteral("qbackupdStatusPause");
inline const QString qbackupdStatusPauseByScheduler = QStringLiteral("qbackupdStatusPauseByScheduler");
// The info of either paused status: kHoldsKey, the names of what holds the
// backup back, in the order of kHoldNames. A client says why the backup is
// paused from these, not from its own guess.
inline const QString kHoldsKey = QStringLiteral("holds");
inline const QString kHoldUser = QStringLiteral("user");
inline const QString kHoldPreferences = QStringLiteral("preferences");
inline const QString kHoldRestore = QStringLiteral("restore");
inline const QString kHoldScheduler = QStringLiteral("scheduler");
inline const QString kHoldMaintenance = QStringLiteral("maintenance");
inline const QString kHoldSpaceLimit = QStringLiteral("spaceLimit");
inline const QStringList kHoldNames{kHoldUser,        kHoldPreferences, kHoldRestore,
                                    kHoldScheduler, kHoldMaintenance, kHoldSpaceLimit};
// The windows that hold the backup while they are open (holdForWindow and
// releaseWindowHold): each its own hold, which the user's pause and resume
// leave alone.
inline const QStringList kWindowHolds{kHoldPreferences, kHoldRestore};

} // namespace qbackupstatus

namespace backupcontract {

// The service's sub-dictionary of the main application's settings domain and
// the keys in it that other programs read or write.
inline const QString kSettingsKey = QStringLiteral("QBackupD");
inline const QString kUrlKey = QStringLiteral("qBackupDUrl");
inline const QString kBackuppedPathsKey = QStringLiteral("backuppedPaths");
inline const QString kExcludedPathsKey = QStringLiteral("excludedPaths");
inline const QString kMaxVersionNumKey = QStringLiteral("maxVersionNum");
inline const QString kLocalDeleteDaysKey = QStringLiteral("numOfDaysBeforDeleteDeletedLocallyfile");
// Where restored files go: true (or absent) to where each was backed up
// from, false to kRestoreDestinationKey (a folder; "" with the origin).
inline const QString kRestoreToOriginKey = QStringLiteral("RestoreToOrigin");
inline const QString kRestoreDestinationKey = QStringLiteral("RestoreDestination");

// The service's folder under the application-support folder, and what it keeps there.
inline const QString kDataFolder = QStringLiteral("QBackupD");
// The cached remote snapshot is named by this path; its database adds kDatabaseSuffix.
inline const QString kRemoteSnapshotName = QStringLiteral("remote_snap");
inline const QString kDatabaseSuffix = QStringLiteral(".db");
inline const QString kRemoteSnapshotDatabase = kRemoteSnapshotName + kDatabaseSuffix;
// A remote snapshot the server prepared, while it is downloaded.
inline const QString kRemoteSnapshotDownloadName = QStringLiteral("remote_snap__");
// Kept by builds up to 7100; nothing reads it any more.
inline const QString kVersionsDatabase = QStringLiteral("versions.db");
// The files that make up the service's cache of the remote snapshot: without
// them the service asks the server for the whole snapshot at its next start.
inline const QStringList kRemoteSnapshotCacheFiles{kRemoteSnapshotDatabase, kRemoteSnapshotDownloadName};

// Posted with the path as the object when a backup path is added or removed.
inline const QString kPathAddedNotification = QStringLiteral("QBackupRUverPathAdded");
inline const QString kPathRemovedNotification = QStringLiteral("QBackupRUverPathRemoved");

} // namespace backupcontract
