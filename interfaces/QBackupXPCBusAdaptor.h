#pragma once

#include "interfaces/qbackup_xpcProtocol.h"

#include <QObject>

// Puts one qbackup_xpcProtocol implementation on the bus (hand the adaptor to
// a platform::BusService). Each bus method forwards to the implementation:
// one-way methods are called without a reply on the wire, reply methods
// answer with the value the implementation hands its reply, and the
// exclusion queries send their out-value after the result.
//
// The bus serves one call at a time on the adaptor's thread, so a reply
// method must call its reply before it returns; one that does not answers
// with an empty value (and a log line).
class QBackupXPCBusAdaptor : public QObject {
    Q_OBJECT
public:
    explicit QBackupXPCBusAdaptor(qbackup_xpcProtocol& service, QObject* parent = nullptr);

    Q_SCRIPTABLE void setPasswd(const QString& password);
    Q_SCRIPTABLE void close();
    Q_SCRIPTABLE void setDebugLog(bool debugLog);
    Q_SCRIPTABLE void downloadFile(const QString& path, const QString& directory);
    Q_SCRIPTABLE void restoreVersion(const QString& versionPath, const QString& directory,
                                     const QString& originalFileName);
    Q_SCRIPTABLE void deleteFile(const QString& path, const QStringList& versionPaths);
    Q_SCRIPTABLE void deleteFileAndAllVersion(const QString& path);
    Q_SCRIPTABLE void restoreFile(const QString& path);
    Q_SCRIPTABLE void backupPath(const QString& path, const QString& backupSessionId);
    Q_SCRIPTABLE QVariantMap remoteFileInfo(const QString& path);
    Q_SCRIPTABLE void pause();
    Q_SCRIPTABLE void pauseByScheduler();
    Q_SCRIPTABLE bool isPaused();
    Q_SCRIPTABLE void resumeBackup();
    Q_SCRIPTABLE void resumeByScheduler();
    Q_SCRIPTABLE QVariantMap attributeOfUploadingFile(const QString& path);
    Q_SCRIPTABLE void setStandardExclusions(const QString& backupPath, const QString& localPath);
    Q_SCRIPTABLE void addBackupPath(const QString& path, const QString& localSyncPath);
    Q_SCRIPTABLE void removeBackupPath(const QString& path);
    Q_SCRIPTABLE void setBackupPaths(const QStringList& paths);
    Q_SCRIPTABLE void setExcludedPaths(const QStringList& paths);
    Q_SCRIPTABLE void excludeBackupPath(const QString& path);
    Q_SCRIPTABLE void includeBackupPath(const QString& path);
    Q_SCRIPTABLE bool isLocalPathExcluded(const QString& path, bool& isBasePathOfExclusion);
    Q_SCRIPTABLE bool isRemotePathExcluded(const QString& path, bool& isBasePathOfExclusion);
    Q_SCRIPTABLE void pauseFSEventOnPath(const QString& path);
    Q_SCRIPTABLE void resumeFSEventOnPath(const QString& path);
    Q_SCRIPTABLE QVariantMap allPathsInSync();
    Q_SCRIPTABLE QString uploadingDir();
    Q_SCRIPTABLE QString cacheDir();
    Q_SCRIPTABLE bool localsnapshotdidfinish();
    Q_SCRIPTABLE void localSnapshotChanged(const QString& path, bool noRecurs);
    Q_SCRIPTABLE bool isPathBackupped(const QString& path);
    Q_SCRIPTABLE QVariantList allPendingOperations();
    Q_SCRIPTABLE bool preliminiaryTaskIsDone();
    Q_SCRIPTABLE QVariantList versionsForFileAtPath(const QString& path, const QDateTime& beforeDate);
    Q_SCRIPTABLE QVariantMap allVersionsBeforeDate(const QDateTime& date);
    Q_SCRIPTABLE qint64 countVersionsForFileAtPath(const QString& path, const QDateTime& before);
    Q_SCRIPTABLE QVariantMap lastVersionForFileAtPath(const QString& path);
    Q_SCRIPTABLE QVariantList startFixVersionZeroProcedure();
    Q_SCRIPTABLE void endFixVersionZeroProcedure();
    Q_SCRIPTABLE void unlockForTaskWaiting();
    Q_SCRIPTABLE void lockForTaskWaiting();
    Q_SCRIPTABLE void unmarkDeletedFile(const QString& path, const QString& original);
    Q_SCRIPTABLE QVariantMap getBackupStatus();
    Q_SCRIPTABLE QVariantMap getBackupStatusforMenuBar();
    Q_SCRIPTABLE quint64 preferredChunkSize();
    Q_SCRIPTABLE QString remoteSnapshot();
    Q_SCRIPTABLE void refreshConfig();

private:
    qbackup_xpcProtocol& m_service;
};
