/*
 * Turns calls arriving over the bus into calls on one backup service object, passing arguments
 * through unchanged and keeping no state besides the reference to that object. One-way calls and
 * calls with a direct result are plain forwards. Methods that answer through a callback go through
 * replyOf, which turns the callback into an ordinary return value, because a bus method here
 * answers by returning. Pairing and ordering of calls, such as pause with resume, are left to the
 * service.
 */
#include "interfaces/QBackupXPCBusAdaptor.h"

#include "platform/log/Log.h"

namespace {

// Runs a reply method and gives back what it replied with.
template <typename T, typename Call>
T replyOf(const char* method, Call call)
{
    // Value-initialised, so a missing reply gives a defined result: an empty map or string, or 0
    // for a number.
    T value{};
    // A separate flag is needed because an empty map or 0 can also be a genuine answer, so the
    // value alone can't show whether a reply came.
    bool replied = false;
    // The callback writes to locals of this call through references, so it is valid only until
    // replyOf returns. If it is called twice, the later answer replaces the earlier one.
    call([&](const T& answer) {
        value = answer;
        replied = true;
    });
    // The miss shows up only in this log; the bus caller gets the empty value as a normal answer,
    // not an error.
    if (!replied)
        QV_LOG("%s did not reply before returning; answering an empty value", method);
    return value;
}

} // namespace

// Only a reference to the service is kept, so the service must outlive the adaptor. The parent
// governs the lifetime of the adaptor, not that of the service.
QBackupXPCBusAdaptor::QBackupXPCBusAdaptor(qbackup_xpcProtocol& service, QObject* parent)
    : QObject(parent), m_service(service)
{
}

void QBackupXPCBusAdaptor::setPasswd(const QString& password) { m_service.setPasswd(password); }
void QBackupXPCBusAdaptor::close() { m_service.close(); }
void QBackupXPCBusAdaptor::setDebugLog(bool debugLog) { m_service.setDebugLog(debugLog); }

void QBackupXPCBusAdaptor::downloadFile(const QString& path, const QString& directory)
{
    m_service.downloadFile(path, directory);
}

// All three arguments are strings, so swapping two of them would still compile; keep the order the
// same in the declaration and in the forward.
void QBackupXPCBusAdaptor::restoreVersion(const QString& versionPath, const QString& directory,
                                          const QString& originalFileName)
{
    m_service.restoreVersion(versionPath, directory, originalFileName);
}

void QBackupXPCBusAdaptor::deleteFile(const QString& path, const QStringList& versionPaths)
{
    m_service.deleteFile(path, versionPaths);
}

void QBackupXPCBusAdaptor::deleteFileAndAllVersion(const QString& path) { m_service.deleteFileAndAllVersion(path); }
void QBackupXPCBusAdaptor::restoreFile(const QString& path) { m_service.restoreFile(path); }

void QBackupXPCBusAdaptor::backupPath(const QString& path, const QString& backupSessionId)
{
    m_service.backupPath(path, backupSessionId);
}

// The result type is spelled out because replyOf can't deduce it from the call. The name in quotes
// serves only the log line, so it has to be changed by hand if the method is renamed.
QVariantMap QBackupXPCBusAdaptor::remoteFileInfo(const QString& path)
{
    return replyOf<QVariantMap>("remoteFileInfo", [&](auto reply) { m_service.remoteFileInfo(path, reply); });
}

void QBackupXPCBusAdaptor::pause() { m_service.pause(); }
void QBackupXPCBusAdaptor::pauseByScheduler() { m_service.pauseByScheduler(); }
bool QBackupXPCBusAdaptor::isPaused() { return m_service.isPaused(); }
void QBackupXPCBusAdaptor::resumeBackup() { m_service.resumeBackup(); }
void QBackupXPCBusAdaptor::resumeByScheduler() { m_service.resumeByScheduler(); }

QVariantMap QBackupXPCBusAdaptor::attributeOfUploadingFile(const QString& path)
{
    return m_service.attributeOfUploadingFile(path);
}

void QBackupXPCBusAdaptor::setStandardExclusions(const QString& backupPath, const QString& localPath)
{
    m_service.setStandardExclusions(backupPath, localPath);
}

void QBackupXPCBusAdaptor::addBackupPath(const QString& path, const QString& localSyncPath)
{
    m_service.addBackupPath(path, localSyncPath);
}

void QBackupXPCBusAdaptor::removeBackupPath(const QString& path) { m_service.removeBackupPath(path); }
void QBackupXPCBusAdaptor::setBackupPaths(const QStringList& paths) { m_service.setBackupPaths(paths); }
void QBackupXPCBusAdaptor::setExcludedPaths(const QStringList& paths) { m_service.setExcludedPaths(paths); }
void QBackupXPCBusAdaptor::excludeBackupPath(const QString& path) { m_service.excludeBackupPath(path); }
void QBackupXPCBusAdaptor::includeBackupPath(const QString& path) { m_service.includeBackupPath(path); }

// The reference becomes a pointer for the service, so it is never null there. Nothing is written
// to the flag here; its value comes from the service.
bool QBackupXPCBusAdaptor::isLocalPathExcluded(const QString& path, bool& isBasePathOfExclusion)
{
    return m_service.isLocalPathExcluded(path, &isBasePathOfExclusion);
}

bool QBackupXPCBusAdaptor::isRemotePathExcluded(const QString& path, bool& isBasePathOfExclusion)
{
    return m_service.isRemotePathExcluded(path, &isBasePathOfExclusion);
}

void QBackupXPCBusAdaptor::pauseFSEventOnPath(const QString& path) { m_service.pauseFSEventOnPath(path); }
void QBackupXPCBusAdaptor::resumeFSEventOnPath(const QString& path) { m_service.resumeFSEventOnPath(path); }

QVariantMap QBackupXPCBusAdaptor::allPathsInSync()
{
    return replyOf<QVariantMap>("allPathsInSync", [&](auto reply) { m_service.allPathsInSync(reply); });
}

QString QBackupXPCBusAdaptor::uploadingDir()
{
    return replyOf<QString>("uploadingDir", [&](auto reply) { m_service.uploadingDir(reply); });
}

QString QBackupXPCBusAdaptor::cacheDir()
{
    return replyOf<QString>("cacheDir", [&](auto reply) { m_service.cacheDir(reply); });
}

bool QBackupXPCBusAdaptor::localsnapshotdidfinish() { return m_service.localsnapshotdidfinish(); }

void QBackupXPCBusAdaptor::localSnapshotChanged(const QString& path, bool noRecurs)
{
    m_service.localSnapshotChanged(path, noRecurs);
}

bool QBackupXPCBusAdaptor::isPathBackupped(const QString& path) { return m_service.isPathBackupped(path); }
QVariantList QBackupXPCBusAdaptor::allPendingOperations() { return m_service.allPendingOperations(); }
bool QBackupXPCBusAdaptor::preliminiaryTaskIsDone() { return m_service.preliminiaryTaskIsDone(); }

QVariantList QBackupXPCBusAdaptor::versionsForFileAtPath(const QString& path, const QDateTime& beforeDate)
{
    return m_service.versionsForFileAtPath(path, beforeDate);
}

QVariantMap QBackupXPCBusAdaptor::allVersionsBeforeDate(const QDateTime& date)
{
    return m_service.allVersionsBeforeDate(date);
}

qint64 QBackupXPCBusAdaptor::countVersionsForFileAtPath(const QString& path, const QDateTime& before)
{
    return m_service.countVersionsForFileAtPath(path, before);
}

QVariantMap QBackupXPCBusAdaptor::lastVersionForFileAtPath(const QString& path)
{
    return m_service.lastVersionForFileAtPath(path);
}

QVariantList QBackupXPCBusAdaptor::startFixVersionZeroProcedure() { return m_service.startFixVersionZeroProcedure(); }
void QBackupXPCBusAdaptor::endFixVersionZeroProcedure() { m_service.endFixVersionZeroProcedure(); }
void QBackupXPCBusAdaptor::unlockForTaskWaiting() { m_service.unlockForTaskWaiting(); }
void QBackupXPCBusAdaptor::lockForTaskWaiting() { m_service.lockForTaskWaiting(); }

void QBackupXPCBusAdaptor::unmarkDeletedFile(const QString& path, const QString& original)
{
    m_service.unmarkDeletedFile(path, original);
}

QVariantMap QBackupXPCBusAdaptor::getBackupStatus()
{
    return replyOf<QVariantMap>("getBackupStatus", [&](auto reply) { m_service.getBackupStatus(reply); });
}

QVariantMap QBackupXPCBusAdaptor::getBackupStatusforMenuBar()
{
    return replyOf<QVariantMap>("getBackupStatusforMenuBar",
                                [&](auto reply) { m_service.getBackupStatusforMenuBar(reply); });
}

// A result of 0 can mean that no reply came in time: value starts at 0 and stays so, whereas a
// reply of 4096 would be returned as 4096.
quint64 QBackupXPCBusAdaptor::preferredChunkSize()
{
    return replyOf<quint64>("preferredChunkSize", [&](auto reply) { m_service.preferredChunkSize(reply); });
}

QString QBackupXPCBusAdaptor::remoteSnapshot()
{
    return replyOf<QString>("remoteSnapshot", [&](auto reply) { m_service.remoteSnapshot(reply); });
}

// Nothing from the configuration is cached in the adaptor, so forwarding the call is enough.
void QBackupXPCBusAdaptor::refreshConfig() { m_service.refreshConfig(); }
