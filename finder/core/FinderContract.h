#pragma once

#include <string_view>

// Names the extension shares with the tray application and the sync
// service. They are on the wire, so they never change; the library keeps
// them as plain text because it must not pull in the Qt contract headers
// (a test checks they equal those headers' values where both exist).
namespace findercontract {

// Notifications between the user's processes travel as one bus signal
// (s name, s object, a{sv} user information) under these names.
inline constexpr std::string_view kNotificationBusName = "com.veltranic.QuarnDrive-Vask.DistributedNotifications";
inline constexpr std::string_view kNotificationInterface = "com.veltranic.QuarnDrive_Vask.DistributedNotifications";
inline constexpr std::string_view kNotificationPath = "/com/veltranic/QuarnDrive_Vask/DistributedNotifications";
inline constexpr std::string_view kNotificationSignal = "Posted";

// The tray application's status heartbeat and its two payload members.
inline constexpr std::string_view kRefreshSignal = "QSyncVaskRUverRefresh";
inline constexpr std::string_view kAllPathsInSyncKey = "allPathsInSync";
inline constexpr std::string_view kStatusInfoKey = "statusInfo";

// Members of the status dictionary that the badges read.
inline constexpr std::string_view kStatusKey = "status";
inline constexpr std::string_view kInfoKey = "info";
inline constexpr std::string_view kPathsKey = "paths";
inline constexpr std::string_view kStatusCompleted = "syncStatusCompleted";
inline constexpr std::string_view kStatusTransfer = "syncStatusTransfer";
inline constexpr std::string_view kStatusUploading = "syncStatusUploading";
inline constexpr std::string_view kStatusNotReady = "syncStatusNotReady";
inline constexpr std::string_view kStatusBootStrapping = "syncStatusBootStrapping";

// The sync service on the session bus.
inline constexpr std::string_view kSyncBusName = "com.veltranic.QuarnDrive-Vask.qsync";

// The sync service's notifications about its sync folders.
inline constexpr std::string_view kPathAddedSignal = "QSyncVaskRUverPathAdded";
inline constexpr std::string_view kPathRemovedSignal = "QSyncVaskRUverPathRemoved";

// An extension that wants the heartbeat owns a bus name below this one
// (followed by "." and a name of its own); the tray application posts the
// heartbeat only while such a name is on the bus.
inline constexpr std::string_view kListenerNamespace = "com.veltranic.QuarnDrive-Vask.FileManagerExtension";

// The tray application's object that carries out the commands: each command
// is a method of this interface taking the command's JSON text.
inline constexpr std::string_view kCommandsBusName = "com.veltranic.QuarnDrive-Vask.spacecommands";
inline constexpr std::string_view kCommandsInterface = "com.veltranic.QuarnDrive_Vask.spacecommands";
inline constexpr std::string_view kCommandsPath = "/com/veltranic/QuarnDrive_Vask/spacecommands";

// The tray application's object that shows the windows some commands need
// first (the share window, the remote-folder chooser): each method takes the
// local paths of the selection ("as") and carries the command out once the
// user confirms.
inline constexpr std::string_view kWindowsBusName = "com.veltranic.QuarnDrive-Vask.spacewindows";
inline constexpr std::string_view kWindowsInterface = "com.veltranic.QuarnDrive_Vask.spacewindows";
inline constexpr std::string_view kWindowsPath = "/com/veltranic/QuarnDrive_Vask/spacewindows";
inline constexpr std::string_view kShareByEmailWindow = "shareByEmail";
inline constexpr std::string_view kMoveToSpaceWindow = "moveToSpace";
inline constexpr std::string_view kCopyToSpaceWindow = "copyToSpace";
inline constexpr std::string_view kStartSyncWindow = "startSync";

// The seven commands the extension hands to the tray application.
inline constexpr std::string_view kStartSync = "kQFinderSyncRUverStart";
inline constexpr std::string_view kStopSync = "kQFinderSyncRUverStop";
inline constexpr std::string_view kExcludeSync = "kQFinderSyncDExcludeSyncPath";
inline constexpr std::string_view kIncludeSync = "kQFinderSyncDIncludeSyncPath";
inline constexpr std::string_view kMoveToSpace = "kQFinderSyncDMoveToSpace";
inline constexpr std::string_view kCopyToSpace = "kQFinderSyncDCopyToSpace";
inline constexpr std::string_view kShareByEmail = "kQFinderSyncDShareByEmail";

// Members of a command's JSON object.
inline constexpr std::string_view kLocalPathMember = "localPath";
inline constexpr std::string_view kRemotePathMember = "remotePath";
inline constexpr std::string_view kIsDirMember = "isDir";
inline constexpr std::string_view kRecipientsMember = "recipients";
inline constexpr std::string_view kIsDirFolder = "folder";
inline constexpr std::string_view kIsDirFile = "file";

} // namespace findercontract
