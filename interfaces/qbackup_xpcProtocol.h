#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

// What the main application and the backup scheduler may ask of the backup
// service, in one declaration that both sides share. The service implements
// it (services/backup), QBackupXPCBusAdaptor puts an implementation on the
// session bus and QBackupXPCClient speaks it from another process.
//
// Three kinds of method, kept apart by their form:
// - one-way (returns void, no reply argument): the caller learns nothing back;
// - reply (last argument a Reply): the service calls the reply once with the
//   value; across the bus the caller's reply runs on a worker thread, and not
//   at all when the call failed on the way;
// - direct result (returns a value, possibly with out-values through
//   pointers): the caller waits for the value.
//
// The bus has no "nothing": where the service answers nothing, the caller
// receives an empty dictionary, list or string.
class qbackup_xpcProtocol {
public:
    template <typename T>
    using Reply = std::function<void(const T&)>;

    virtual ~qbackup_xpcProtocol() = default;

    virtual void setPasswd(const QString& password) = 0;
    virtual void close() = 0;
    virtual void setDebugLog(bool debugLog) = 0;
    virtual void downloadFile(const QString& path, const QString& directory) = 0;
    virtual void restoreVersion(const QString& versionPath, const QString& directory,
                                const QString& originalFileName) = 0;
    // An empty list stands for "no version list".
    virtual void deleteFile(const QString& path, const QStringList& versionPaths) = 0;
    virtual void deleteFileAndAllVersion(const QString& path) = 0;
    virtual void restoreFile(const QString& path) = 0;
    virtual void backupPath(const QString& path, const QString& backupSessionId) = 0;
    virtual void remoteFileInfo(const QString& path, Reply<QVariantMap> reply) = 0;
    virtual void pause() = 0;
    virtual void pauseByScheduler() = 0;
    virtual bool isPaused() = 0;
    virtual void resumeBackup() = 0;
    virtual void resumeByScheduler() = 0;
    virtual QVariantMap attributeOfUploadingFile(const QString& path) = 0;
    virtual void setStandardExclusions(const QString& backupPath, const QString& localPath) = 0;
    virtual void addBackupPath(const QString& path, const QString& localSyncPath) = 0;
    virtual void removeBackupPath(const QString& path) = 0;
    virtual void setBackupPaths(const QStringList& paths) = 0;
    virtual void setExcludedPaths(const QStringList& paths) = 0;
    virtual void excludeBackupPath(const QString& path) = 0;
    virtual void includeBackupPath(const QString& path) = 0;
    virtual bool isLocalPathExcluded(const QString& path, bool* isBasePathOfExclusion) = 0;
    virtual bool isRemotePathExcluded(const QString& path, bool* isBasePathOfExclusion) = 0;
    virtual void pauseFSEventOnPath(const QString& path) = 0;
    virtual void resumeFSEventOnPath(const QString& path) = 0;
    virtual void allPathsInSync(Reply<QVariantMap> reply) = 0;
    virtual void uploadingDir(Reply<QString> reply) = 0;
    virtual void cacheDir(Reply<QString> reply) = 0;
    virtual bool localsnapshotdidfinish() = 0;
    virtual void localSnapshotChanged(const QString& path, bool noRecurs) = 0;
    virtual bool isPathBackupped(const QString& path) = 0;
    // Each pending operation as a dictionary of its properties.
    virtual QVariantList allPendingOperations() = 0;
    virtual bool preliminiaryTaskIsDone() = 0;
    virtual QVariantList versionsForFileAtPath(const QString& path, const QDateTime& beforeDate) = 0;
    virtual QVariantMap allVersionsBeforeDate(const QDateTime& date) = 0;
    virtual qint64 countVersionsForFileAtPath(const QString& path, const QDateTime& before) = 0;
    virtual QVariantMap lastVersionForFileAtPath(const QString& path) = 0;
    virtual QVariantList startFixVersionZeroProcedure() = 0;
    virtual void endFixVersionZeroProcedure() = 0;
    virtual void unlockForTaskWaiting() = 0;
    virtual void lockForTaskWaiting() = 0;
    virtual void unmarkDeletedFile(const QString& path, const QString& original) = 0;
    virtual void getBackupStatus(Reply<QVariantMap> reply) = 0;
    virtual void getBackupStatusforMenuBar(Reply<QVariantMap> reply) = 0;
    virtual void preferredChunkSize(Reply<quint64> reply) = 0;
    virtual void remoteSnapshot(Reply<QString> reply) = 0;
    virtual void refreshConfig() = 0;
};
