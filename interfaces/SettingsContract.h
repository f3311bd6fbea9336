#pragma once

#include <QString>

// The top-level keys of the main application's settings domain that the
// application and the services both read or write. Each service's own
// sub-dictionary is named in its contract (BackupContract.h, SyncContract.h).
namespace settingscontract {

// The account dictionary the main application writes at sign-in; the services read it.
inline const QString kAccountInfoKey = QStringLiteral("QuarnVask Account Info");
inline const QString kUsernameKey = QStringLiteral("Quarn Username");     // in the account dictionary
inline const QString kTokenKey = QStringLiteral("Quarn Token");           // in the account dictionary

inline const QString kApiUrlKey = QStringLiteral("VaskAPIURL");
inline const QString kClientSecretKey = QStringLiteral("QuarnClientSecret");
// True while the main application must sign the user in again.
inline const QString kReAuthKey = QStringLiteral("Quarn ReAuth");
inline const QString kBuildNumberKey = QStringLiteral("Quarn Drive Vask Build Number");
inline const QString kDebugLogKey = QStringLiteral("DebugLog");
// Also a key of each service's sub-dictionary, as are the transfer settings below.
inline const QString kUseSSLKey = QStringLiteral("UseSSL");
inline const QString kChunkSizeKey = QStringLiteral("chunkSize");
inline const QString kMaxParallelUploadKey = QStringLiteral("maxParallelUpload");
inline const QString kMaxParallelDownloadKey = QStringLiteral("maxParallelDownload");

} // namespace settingscontract
