#pragma once

#include <QString>

// The bus name the restore service program is registered and activated under.
inline const QString kQRestoreServiceName = QStringLiteral("com.veltranic.QuarnDrive-Vask.qrestore");

// The restore service's notifications, posted to every process of the user
// (platform::DistributedNotificationCenter) with no object.
// User info {"operation": operation dictionary}, when an operation starts and when it has ended.
inline const QString kQRestoreVaskDDidStartOperaion =
    QStringLiteral("com.veltranic.QuarnDrive-Vask.kQRestoreVaskDDidStartOperaion");
inline const QString kQRestoreVaskDDidCompleteOperaion =
    QStringLiteral("com.veltranic.QuarnDrive-Vask.kQRestoreVaskDDidCompleteOperaion");
// User info {"updates": [dictionary]}, or none, when the remote snapshot changed.
inline const QString kQRestoreVaskDRemoteSnapshotUpdated =
    QStringLiteral("com.veltranic.QuarnDrive-Vask.kQRestoreVaskDRemoteSnapshotUpdated");
