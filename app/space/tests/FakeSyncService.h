/*
 * Stands in for the service behind the protocol interface, so client code can be tested without
 * another process. A test fills the public tables, lets the client make its calls, then checks the
 * recorded ones with calls(). Queries pass through answer, which invokes the reply on the calling
 * thread before the method returns; commands pass through record. The mutex covers the recorded
 * calls and the status, but not the other tables, so fill those before another thread starts
 * calling.
 */
#pragma once

#include "interfaces/qsync_xpcProtocol.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QVariantMap>

#include <atomic>

// A scripted sync service in the test's own process: it answers from the
// tables below (at once, or never while `silent` is set, as a service that
// has gone) and records every one-way call as "<method> <arguments>".
class FakeSyncService : public qsync_xpcProtocol {
public:
    QVariantMap syncFolders;                 // remote -> local
    QMap<QString, QVariantMap> remoteInfo;   // remote path -> information
    QMap<QString, QVariantList> listings;    // remote folder -> items
    QStringList excludedRemotePaths;
    QStringList pendingLocalPaths;
    QMap<QString, QString> links;            // remote path -> share link
    QString uploading;
    QString cache;
    // Atomic so that a test can switch it while other threads call in. It holds back answers only:
    // commands are still recorded.
    std::atomic_bool silent{false};
    // What a share by e-mail answers.
    std::atomic_bool shareSucceeds{false};
    // Raised before the answer is attempted, as statusRequests is, so requests made while silent
    // count too.
    std::atomic_int tableRequests{0};
    std::atomic_int statusRequests{0};
    // The status getSyncStatus answers.
    QVariantMap status{{"status", "syncStatusCompleted"}};

    // Hands out a copy taken under the lock, so a test can examine it while more calls are being
    // recorded.
    QStringList calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    void clearCalls()
    {
        QMutexLocker lock(&m_mutex);
        m_calls.clear();
    }

    void close() override { record("close"); }
    void setDebugLog(bool) override { }
    void setPasswd(const QString&) override { }
    void syncPath(const QString& path) override { record("syncPath " + path); }
    // Only the kQVSpaceFileToOpen option is recorded. Without it the entry still ends in the
    // separating space, as in "cacheFile /a ".
    void cacheFile(const QString& path, const QVariantMap& options) override
    {
        record("cacheFile " + path + ' ' + options.value("kQVSpaceFileToOpen").toString());
    }
    // The flag shows as a suffix: "deleteFile /a trash" when set, "deleteFile /a" when not.
    void deleteFile(const QString& path, bool trash) override
    {
        record("deleteFile " + path + (trash ? " trash" : ""));
    }
    void renameFile(const QString& path, const QString& newPath) override { record("renameFile " + path + ' ' + newPath); }
    void restoreFile(const QString& path) override { record("restoreFile " + path); }
    void downloadFile(const QString& path, const QString& folder) override { record("downloadFile " + path + ' ' + folder); }
    void linkForSharingFile(const QString& path, bool, Reply<QString> reply) override
    {
        // A path missing from the table is answered with an empty link, not left unanswered; the
        // other table lookups fall back to empty values likewise.
        answer(reply, links.value(path));
    }
    void sendSharingFileByEmail(const QString& path, bool isDirectory, const QStringList& emails,
                                Reply<bool> reply) override
    {
        // Recorded before the answer, so the call is seen even while silent. Two addresses x and y
        // for a file /a give "sendSharingFileByEmail /a file x,y".
        record("sendSharingFileByEmail " + path + (isDirectory ? " folder " : " file ") + emails.join(','));
        // The atomic is converted because answer needs the value to have the reply's own type,
        // bool.
        answer(reply, bool(shareSucceeds));
    }
    void addSyncPath(const QString& path, const QString& local) override { record("addSyncPath " + path + ' ' + local); }
    void removeSyncPath(const QString& path) override { record("removeSyncPath " + path); }
    void excludeSyncPath(const QString& path) override { record("excludeSyncPath " + path); }
    void includeSyncPath(const QString& path) override { record("includeSyncPath " + path); }
    bool isRemotePathExcluded(const QString& path, bool*) override
    {
        // There is no reply to hold back here, so silence shows as "not excluded".
        return !silent && excludedRemotePaths.contains(path);
    }
    bool isLocalPathExcluded(const QString&, bool*) override { return false; }
    void pauseUploadingFSEvent() override { record("pauseUploadingFSEvent"); }
    void resumeUploadingFSEvent() override { record("resumeUploadingFSEvent"); }
    void pauseCacheFSEvent() override { }
    void resumeCacheFSEvent() override { }
    void pauseFSEventOnPath(const QString& path) override { record("pauseFSEventOnPath " + path); }
    void resumeFSEventOnPath(const QString& path) override { record("resumeFSEventOnPath " + path); }
    void pause() override { }
    void resumeSync() override { }
    void contentOfDirectoryAtPath(const QString& path, bool, bool, Reply<QVariantList> reply) override
    {
        answer(reply, listings.value(path));
    }
    void directoriesAtPath(const QString&, Reply<QVariantList> reply) override { answer(reply, QVariantList()); }
    void directoriesNotInSyncAtRemoteDirecory(const QString&, Reply<QVariantList> reply) override
    {
        answer(reply, QVariantList());
    }
    // The explicit qint64 keeps both arguments of answer on one type; a plain 0 would be an int.
    void countDirectoriesAtPath(const QString&, Reply<qint64> reply) override { answer(reply, qint64(0)); }
    void remoteFileInfo(const QString& path, Reply<QVariantMap> reply) override { answer(reply, remoteInfo.value(path)); }
    void pendingOperationOnPath(const QString& path, Reply<bool> reply) override
    {
        // Matches the exact path string only, so a listed folder does not make the files in it
        // pending.
        answer(reply, pendingLocalPaths.contains(path));
    }
    void pendingOperationOnRemotePath(const QString&, Reply<bool> reply) override { answer(reply, false); }
    void localSnapshotChanged(const QString& path, bool) override { record("localSnapshotChanged " + path); }
    // Returns directly, so a silent service yields an empty string here, whereas
    // uploadingDirWithReply gives no reply at all.
    QString uploadingDir() override { return silent ? QString() : uploading; }
    QString cacheDir() override { return silent ? QString() : cache; }
    void uploadingDirWithReply(Reply<QString> reply) override { answer(reply, uploading); }
    void cacheDirWithReply(Reply<QString> reply) override { answer(reply, cache); }
    void allPendingOperations(Reply<QVariantList> reply) override { answer(reply, QVariantList()); }
    void allPathsInSync(Reply<QVariantMap> reply) override
    {
        ++tableRequests;
        answer(reply, syncFolders);
    }
    void remoteSnapshot(Reply<QString> reply) override { answer(reply, QString()); }
    void getSyncStatus(Reply<QVariantMap> reply) override
    {
        ++statusRequests;
        QMutexLocker lock(&m_mutex);
        const QVariantMap answered = status;
        // Released before replying: the reply runs right here and may call a method that records
        // or setStatus, which would deadlock on this non-recursive mutex.
        lock.unlock();
        answer(reply, answered);
    }
    // Changes the status under the lock, so it can be used while other threads are asking for it.
    void setStatus(const QVariantMap& value)
    {
        QMutexLocker lock(&m_mutex);
        status = value;
    }
    void getSyncStatusforMenuBar(Reply<QVariantMap> reply) override
    {
        // A fixed answer: setStatus does not affect it, and statusRequests does not count it.
        answer(reply, QVariantMap{{"status", "syncStatusCompleted"}});
    }
    void copyLocalFile(const QString& path, const QString& to) override { record("copyLocalFile " + path + ' ' + to); }
    void moveLocalFile(const QString& path, const QString& to) override { record("moveLocalFile " + path + ' ' + to); }

private:
    // A reply withheld while silent is dropped, not queued, so clearing the flag later does not
    // deliver it.
    template <typename T>
    void answer(const Reply<T>& reply, const T& value)
    {
        if (!silent)
            reply(value);
    }
    void record(const QString& call)
    {
        QMutexLocker lock(&m_mutex);
        m_calls << call;
    }

    // Mutable so that the const calls() can lock it.
    mutable QMutex m_mutex;
    QStringList m_calls;
};
