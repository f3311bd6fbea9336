#pragma once

#include "interfaces/QBackupServiceName.h"
#include "interfaces/qbackup_xpcProtocol.h"

#include "platform/bus/BusClient.h"

#include <memory>

// The backup service as seen from another program: every method of the
// protocol sent over the session bus to the one service process (started by
// the bus on the first call). Lazy and thread-safe like platform::BusClient;
// one instance is meant to be shared by the whole program.
//
// One-way methods return once the call is handed to the bus. The service
// checks who sends each call when it takes it up, so a program that ends right
// after a one-way call makes one call with an answer first (any direct-result
// method, such as preliminiaryTaskIsDone): calls are taken up in order, and
// the answer means the earlier ones have been accepted. Reply methods
// return at once; the call runs on a worker thread and the reply is called
// there when the answer arrives (not at all when the call failed, which is
// logged). Direct results wait for the answer, at most the call time limit,
// and give false, 0 or an empty value when the call failed.
class QBackupXPCClient : public qbackup_xpcProtocol {
public:
    explicit QBackupXPCClient(const QString& serviceName = kQBackupServiceName,
                              std::chrono::milliseconds callTimeout = platform::BusClient::kDefaultCallTimeout);

    void setPasswd(const QString& password) override;
    void close() override;
    void setDebugLog(bool debugLog) override;
    void downloadFile(const QString& path, const QString& directory) override;
    void restoreVersion(const QString& versionPath, const QString& directory,
                        const QString& originalFileName) override;
    void deleteFile(const QString& path, const QStringList& versionPaths) override;
    void deleteFileAndAllVersion(const QString& path) override;
    void restoreFile(const QString& path) override;
    void backupPath(const QString& path, const QString& backupSessionId) override;
    void remoteFileInfo(const QString& path, Reply<QVariantMap> reply) override;
    void pause() override;
    void pauseByScheduler() override;
    bool isPaused() override;
    void resumeBackup() override;
    void resumeByScheduler() override;
    QVariantMap attributeOfUploadingFile(const QString& path) override;
    void setStandardExclusions(const QString& backupPath, const QString& localPath) override;
    void addBackupPath(const QString& path, const QString& localSyncPath) override;
    void removeBackupPath(const QString& path) override;
    void setBackupPaths(const QStringList& paths) override;
    void setExcludedPaths(const QStringList& paths) override;
    void excludeBackupPath(const QString& path) override;
    void includeBackupPath(const QString& path) override;
    bool isLocalPathExcluded(const QString& path, bool* isBasePathOfExclusion) override;
    bool isRemotePathExcluded(const QString& path, bool* isBasePathOfExclusion) override;
    void pauseFSEventOnPath(const QString& path) override;
    void resumeFSEventOnPath(const QString& path) override;
    void allPathsInSync(Reply<QVariantMap> reply) override;
    void uploadingDir(Reply<QString> reply) override;
    void cacheDir(Reply<QString> reply) override;
    bool localsnapshotdidfinish() override;
    void localSnapshotChanged(const QString& path, bool noRecurs) override;
    bool isPathBackupped(const QString& path) override;
    QVariantList allPendingOperations() override;
    bool preliminiaryTaskIsDone() override;
    QVariantList versionsForFileAtPath(const QString& path, const QDateTime& beforeDate) override;
    QVariantMap allVersionsBeforeDate(const QDateTime& date) override;
    qint64 countVersionsForFileAtPath(const QString& path, const QDateTime& before) override;
    QVariantMap lastVersionForFileAtPath(const QString& path) override;
    QVariantList startFixVersionZeroProcedure() override;
    void endFixVersionZeroProcedure() override;
    void unlockForTaskWaiting() override;
    void lockForTaskWaiting() override;
    void unmarkDeletedFile(const QString& path, const QString& original) override;
    void getBackupStatus(Reply<QVariantMap> reply) override;
    void getBackupStatusforMenuBar(Reply<QVariantMap> reply) override;
    void preferredChunkSize(Reply<quint64> reply) override;
    void remoteSnapshot(Reply<QString> reply) override;
    void refreshConfig() override;

private:
    void send(const char* method, const QVariantList& arguments = {});
    // The call's answer (result, then out-values); empty when it failed.
    QVariantList call(const char* method, const QVariantList& arguments = {});
    // Runs the call on a worker thread and hands its result to `reply`.
    void callWithReply(const char* method, const QVariantList& arguments,
                       std::function<void(const QVariant&)> reply);
    bool exclusionQuery(const char* method, const QString& path, bool* isBasePathOfExclusion);

    // Shared with calls still running on worker threads.
    std::shared_ptr<platform::BusClient> m_bus;
};
