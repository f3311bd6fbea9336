#pragma once

#include <QString>

// The clone service on the system bus (interfaces/com.veltranic.mirrorhost.xml):
// its names, the option keys of a start, the keys of its answers and signals,
// and the polkit actions that guard it.

inline const QString kCloneServiceName = QStringLiteral("com.veltranic.mirrorhost");
inline const QString kCloneServiceInterface = QStringLiteral("com.veltranic.mirrorhost");
inline const QString kCloneServicePath = QStringLiteral("/com/veltranic/mirrorhost");

// Options of startCloneWithOptions.
inline const QString kCloneOptionTaskName = QStringLiteral("taskname");
inline const QString kCloneOptionIncremental = QStringLiteral("incremental");
inline const QString kCloneOptionSourceUuid = QStringLiteral("sourceuuid");
inline const QString kCloneOptionTargetUuid = QStringLiteral("targetuuid");

// Keys of currentCloneInfo.
inline const QString kCloneInfoProgress = QStringLiteral("QVCloneProgress");
inline const QString kCloneInfoDriveSource = QStringLiteral("QVCloneDriveSource");
inline const QString kCloneInfoTaskName = QStringLiteral("QVCloneTaskName");

// Signals, each with one map argument.
inline const QString kCloneStartedSignal = QStringLiteral("QRCloneStartedNotification");
inline const QString kCloneStoppedSignal = QStringLiteral("QRCloneStoppedNotification");
inline const QString kCloneFailedSignal = QStringLiteral("QRCloneFailedNotification");
inline const QString kCloneProgressSignal = QStringLiteral("QRCloneProgressNotification");
inline const QString kCloneFormatCompleteSignal = QStringLiteral("QRCloneFormatCompleteNotification");
inline const QString kCloneCompletedSignal = QStringLiteral("QRCloneCompletedNotification");

// Keys of the signals' maps.
inline const QString kCloneKeySourceDisk = QStringLiteral("sourceDisk");
inline const QString kCloneKeyTargetDisk = QStringLiteral("targetDisk");
inline const QString kCloneKeyIncremental = QStringLiteral("incremental");
inline const QString kCloneKeySourceName = QStringLiteral("sourceName");
inline const QString kCloneKeyTargetName = QStringLiteral("targetName");
inline const QString kCloneKeyTaskName = QStringLiteral("taskName");
inline const QString kCloneKeyError = QStringLiteral("error");
inline const QString kCloneKeyState = QStringLiteral("state");
inline const QString kCloneKeySourceUuid = QStringLiteral("sourceUUID");
inline const QString kCloneKeyTargetUuid = QStringLiteral("targetUUID");

// Polkit actions: a clone (which writes a volume), and the erase of one.
inline const QString kCloneActionClone = QStringLiteral("com.veltranic.mirrorhost.clone");
inline const QString kCloneActionErase = QStringLiteral("com.veltranic.mirrorhost.erase");
