/*
 * Stands in for the backup service in tests: it implements the whole protocol in memory, with
 * replies made inside the call itself. A test sets the public fields to script the answers, lets
 * the code under test make its calls, and then reads the counters and `requests`. The log is
 * guarded by a mutex and the counters are atomic, so calls and checks may come from different
 * threads. The lists and strings have no such guard and are to be set while no call is running.
 * Methods that play no part in the script do nothing or return an empty or fixed value.
 */
#pragma once

#include "interfaces/qrestore_xpcProtocol.h"

#include <QMutex>
#include <QStringList>

#include <atomic>

// A service that answers at once while `answering`, and never otherwise,
// and records the file requests it is sent ("downloadFile /a /into").
class ScriptedRestoreService : public qrestore_xpcProtocol {
public:
    QStringList knownPaths{QStringLiteral("/known")};
    // By default there is one version with no fields, so a list of versions is not empty but its
    // row has no path.
    QVariantList versions{QVariantMap()};

    // Returns a copy taken under the lock, so the caller can compare it while further calls are
    // recorded.
    QStringList requests() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }

    // Turning this off silences the methods that check it; they then drop the reply without
    // calling it. Recording and the directly returned values are not affected.
    std::atomic<bool> answering{true};
    std::atomic<int> statusCalls{0}, snapshotCalls{0}, cacheDirCalls{0}, downloads{0};
    QString snapshotFile;
    QString cacheFolder = QStringLiteral("/home/u/.local/share/QuarnDrive Vask/QBackupD/Cache");

    void getBackupStatus(Reply<QVariantMap> reply) override
    {
        // Counted before `answering` is checked, here and in the next two methods, so calls that
        // get no answer are counted too.
        ++statusCalls;
        if (answering)
            reply({{"status", 1}});
    }
    void remoteSnapshot(Reply<QString> reply) override
    {
        ++snapshotCalls;
        if (answering)
            reply(snapshotFile);
    }
    void cacheDir(Reply<QString> reply) override
    {
        ++cacheDirCalls;
        if (answering)
            reply(cacheFolder);
    }
    void remoteFileInfo(const QString& path, Reply<QVariantMap> reply) override
    {
        // An unknown path gets an empty map, which is an answer and differs from silence. This is
        // how a test makes an item count as deleted.
        if (answering)
            reply(knownPaths.contains(path) ? QVariantMap{{"NSFileSize", 3}} : QVariantMap());
    }
    void downloadFile(const QString& path, const QString& directory) override
    {
        // Counts the downloads apart from the log, so a test can check their number without
        // reading the entries.
        ++downloads;
        record({"downloadFile", path, directory});
    }

    // Not recorded, like the other empty methods below, so such calls never show up when a test
    // compares the log exactly.
    void setPasswd(const QString&) override {}
    void close() override { record({"close"}); }
    void cleanTmp() override {}
    void restoreVersion(const QString& versionPath, const QString& directory, const QString& name) override
    {
        record({"restoreVersion", versionPath, directory, name});
    }
    void deleteFile(const QString&, const QStringList&) override {}
    void deleteFileAndAllVersion(const QString& path) override { record({"deleteFileAndAllVersion", path}); }
    void restoreFile(const QString&) override {}
    QVariantMap attributeOfUploadingFile(const QString&) override { return {}; }
    bool isLocalPathExcluded(const QString&, bool*) override { return false; }
    bool isRemotePathExcluded(const QString&, bool*) override { return false; }
    // Neither this method nor the next one ever replies, whatever `answering` says.
    void allPathsInSync(Reply<QVariantMap>) override {}
    void uploadingDir(Reply<QString>) override {}
    bool localsnapshotdidfinish() override { return true; }
    void localSnapshotChanged(const QString&, bool) override {}
    bool isPathBackupped(const QString&) override { return false; }
    QVariantList allPendingOperations() override { return {}; }
    bool preliminiaryTaskIsDone() override { return true; }
    // Gives the same list for every path and date, and does so even while `answering` is off.
    QVariantList versionsForFileAtPath(const QString&, const QDateTime&) override { return versions; }
    QVariantMap allVersionsBeforeDate(const QDateTime&) override { return {}; }
    qint64 countVersionsForFileAtPath(const QString&, const QDateTime&) override { return 0; }
    QVariantMap lastVersionForFileAtPath(const QString&) override { return {}; }
    void unmarkDeletedFile(const QString& path, const QString& original) override
    {
        record({"unmarkDeletedFile", path, original});
    }
    void refreshConfig() override {}

private:
    void record(const QStringList& call)
    {
        QMutexLocker lock(&m_mutex);
        // The parts are joined by single spaces without quoting, so a name with spaces runs on:
        // "restoreVersion /v /into a (1).txt". Tests therefore compare whole entries and do not
        // split them.
        m_requests << call.join(u' ');
    }

    // Mutable because the const method `requests` has to lock it too.
    mutable QMutex m_mutex;
    QStringList m_requests;
};
