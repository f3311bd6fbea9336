#pragma once

#include <QString>

// What the sync service and the programs around it (tray application,
// file-manager extension) agree on besides the bus interface: its status
// keys, its settings, the files it keeps and the notifications it posts.
// Everyone reads these from here; the values are on the wire or on disk, so
// they never change.

// The status keys of getSyncStatus() ("status" and the keys of "info").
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
// A pass ended with items that failed; they are tried again later.
inline const QString syncStatusIncomplete = QStringLiteral("syncStatusIncomplete");
// Only in the status reply: uploads or downloads are running.
inline const QString syncStatusTransfer = QStringLiteral("syncStatusTransfer");

} // namespace qsyncstatus

namespace synccontract {

// The service's sub-dictionary of the main application's settings domain and
// the keys in it that other programs read or write.
inline const QString kSettingsKey = QStringLiteral("QSyncVaskD");
inline const QString kUrlKey = QStringLiteral("qSyncVaskDUrl");

// The service's folder under the application-support folder, and its cached
// remote snapshot there (named by this path; the database adds ".db").
inline const QString kDataFolder = QStringLiteral("QuarnSync Vask");
inline const QString kRemoteSnapshotName = QStringLiteral("remote_snap");
inline const QString kDatabaseSuffix = QStringLiteral(".db");
// The engine's record of each synced file as last transferred (its time and
// digest), kept across runs so that the first pass after a stop tells a file
// deleted here from one new on the server.
inline const QString kTransferRecordsName = QStringLiteral("sync_mtimes.db");

// Posted when the service has its remote tree and is ready, and when it stops.
inline const QString kStartNotification = QStringLiteral("QSyncVaskDStart");
inline const QString kStopNotification = QStringLiteral("QSyncVaskDStop");
// Posted with the remote path as the object when a sync folder or an exclusion changes.
inline const QString kPathAddedNotification = QStringLiteral("QSyncVaskRUverPathAdded");
inline const QString kPathRemovedNotification = QStringLiteral("QSyncVaskRUverPathRemoved");
inline const QString kPathExcludedNotification = QStringLiteral("QSyncVaskRUverPathExcluded");
inline const QString kPathIncludedNotification = QStringLiteral("QSyncVaskRUverPathIncluded");
// The remote snapshot and the operations, for the file-space browser.
inline const QString kRemoteSnapshotUpdatedNotification =
    QStringLiteral("com.veltranic.QuarnDrive-Vask.QSyncVaskDRemoteSnapshotUpdated");
inline const QString kDidSubmittedOperationsNotification =
    QStringLiteral("com.veltranic.QuarnDrive-Vask.kQSyncVaskDDidSubmittedOperations");
inline const QString kDidStartOperationNotification =
    QStringLiteral("com.veltranic.QuarnDrive-Vask.kQSyncVaskDDidStartOperaion");
inline const QString kDidCompleteOperationNotification =
    QStringLiteral("com.veltranic.QuarnDrive-Vask.kQSyncVaskDDidCompleteOperaion");
inline const QString kUpdateUsedSpaceNotification = QStringLiteral("updateUsedSpace");

// User information of the sync-folder notifications.
inline const QString kRemotePathKey = QStringLiteral("remotePath");
inline const QString kLocalPathKey = QStringLiteral("localPath");
// User information of the snapshot notification: the array of changes.
inline const QString kUpdatesKey = QStringLiteral("updates");
// User information of the operation notifications: the operation dictionary, and its keys.
inline const QString kOperationKey = QStringLiteral("operation");
inline const QString kOperationPathKey = QStringLiteral("path");
inline const QString kOperationAdditionalPathKey = QStringLiteral("additionalPath");
inline const QString kOperationTypeKey = QStringLiteral("type");
inline const QString kOperationDirectionKey = QStringLiteral("direction");
inline const QString kOperationSuccessfulKey = QStringLiteral("successful");
inline const QString kOperationOptionsKey = QStringLiteral("options");
// User information of the submitted-operations notification: a dictionary
// with the number of operations, their direction and their type.
inline const QString kSubmitOperationKey = QStringLiteral("submit_operation");
inline const QString kSubmitCountKey = QStringLiteral("count");
inline const QString kSubmitDirectionKey = QStringLiteral("direction");
inline const QString kSubmitTypeKey = QStringLiteral("type");
// The operation pending on an item, in its remote information.
inline const QString kPendingOperationKey = QStringLiteral("kQVOperation");

} // namespace synccontract
