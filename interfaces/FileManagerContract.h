#pragma once

#include <QString>

// What the tray application and the file-manager extension agree on: the
// status heartbeat the application posts for the extension's badges, the
// name an extension owns while it listens, and the members of a command's
// JSON text (the commands themselves are the methods of
// com.veltranic.QuarnDrive_Vask.spacecommands.xml). On the wire: never changed.
namespace filemanagercontract {

// The heartbeat: a distributed notification with no object, posted after each
// status poll, whose user information holds the sync-folder table (remote
// path to local folder) and the sync service's status dictionary.
inline const QString kRefreshNotification = QStringLiteral("QSyncVaskRUverRefresh");
inline const QString kAllPathsInSyncKey = QStringLiteral("allPathsInSync");
inline const QString kStatusInfoKey = QStringLiteral("statusInfo");

// An extension that wants the heartbeat owns a bus name in this namespace
// (this name, or it followed by "." and a name of its own); the application
// polls the sync service for it only while one such name is on the bus or
// its own window is shown.
inline const QString kListenerNamespace = QStringLiteral("com.veltranic.QuarnDrive-Vask.FileManagerExtension");

// The members of a command's JSON object.
inline const QString kLocalPathMember = QStringLiteral("localPath");
inline const QString kRemotePathMember = QStringLiteral("remotePath");
inline const QString kIsDirMember = QStringLiteral("isDir");
inline const QString kRecipientsMember = QStringLiteral("recipients");
inline const QString kIsDirFolder = QStringLiteral("folder");
inline const QString kIsDirFile = QStringLiteral("file");

} // namespace filemanagercontract
