/*
 * Turns each protocol method into a bus message that carries the method's own name and its input
 * arguments in declaration order, so the names and the order must match what the service side
 * takes. One-way methods go through send(), direct results through call(), which blocks the
 * calling thread, and reply methods through callWithReply(), which makes the same blocking call on
 * a worker. Values travel as QVariant and are converted back here, so a direct result whose call
 * failed ends as its type's default value. The bus client is the only state, and running worker
 * tasks hold it too.
 */
#include "interfaces/QBackupXPCClient.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/log/Log.h"

namespace {

QString methodName(const char* method) { return QString::fromLatin1(method); }

// Adapts a typed reply to the plain value that came over the bus.
template <typename T>
std::function<void(const QVariant&)> typed(qbackup_xpcProtocol::Reply<T> reply)
{
    // T is deduced from the Reply that is passed in, so the declared reply type alone picks the
    // conversion. With Reply<quint64>, a value that cannot be converted reaches the caller as 0,
    // not as an error.
    return [reply = std::move(reply)](const QVariant& value) {
        // An empty reply is allowed: the call still goes out and its answer is dropped. The
        // wrapper itself is never empty, so callWithReply() can invoke it unchecked.
        if (reply)
            reply(value.value<T>());
    };
}

} // namespace

QBackupXPCClient::QBackupXPCClient(const QString& serviceName, std::chrono::milliseconds callTimeout)
    : m_bus(std::make_shared<platform::BusClient>(serviceName, callTimeout))
{
}

void QBackupXPCClient::send(const char* method, const QVariantList& arguments)
{
    // A failure ends in the log because the one-way methods return void. The message names the
    // method but does not print the arguments, which hold the password in the case of setPasswd().
    const platform::Error error = m_bus->send(methodName(method), arguments);
    if (error)
        QV_LOG("%s could not be sent: %s", method, qPrintable(error.description()));
}

QVariantList QBackupXPCClient::call(const char* method, const QVariantList& arguments)
{
    const platform::BusReply reply = m_bus->call(methodName(method), arguments);
    if (!reply.isOk()) {
        QV_LOG("%s failed: %s", method, qPrintable(reply.error.description()));
        // The empty list is the failure value the direct methods rely on. They read it with
        // value(0), which gives an invalid QVariant for a missing index, and that converts to
        // false, 0 or an empty container; at(0) requires the element to exist.
        return {};
    }
    return reply.values;
}

void QBackupXPCClient::callWithReply(const char* method, const QVariantList& arguments,
                                     std::function<void(const QVariant&)> reply)
{
    // The task holds the bus client by shared pointer and does not capture `this`, so the
    // QBackupXPCClient may be destroyed while a call is pending. `method` is captured as a bare
    // pointer and read later on the worker, so it must stay valid until then; pass string
    // literals, as the methods below do.
    platform::DispatchQueue::global().async([bus = m_bus, method, arguments, reply = std::move(reply)] {
        const platform::BusReply answer = bus->call(methodName(method), arguments);
        if (!answer.isOk()) {
            QV_LOG("%s failed: %s", method, qPrintable(answer.error.description()));
            return;
        }
        reply(answer.value());
    });
}

// The answer holds the result first and the out-value second: [true, false] returns true and sets
// *isBasePathOfExclusion to false. A null pointer skips the out-value. When the call fails or the
// answer has one value, the caller's variable keeps its old content, so it must be initialised
// beforehand.
bool QBackupXPCClient::exclusionQuery(const char* method, const QString& path, bool* isBasePathOfExclusion)
{
    const QVariantList values = call(method, {path});
    if (isBasePathOfExclusion && values.size() > 1)
        *isBasePathOfExclusion = values.at(1).toBool();
    return values.value(0).toBool();
}

void QBackupXPCClient::setPasswd(const QString& password) { send("setPasswd", {password}); }
void QBackupXPCClient::close() { send("close"); }
void QBackupXPCClient::setDebugLog(bool debugLog) { send("setDebugLog", {debugLog}); }

void QBackupXPCClient::downloadFile(const QString& path, const QString& directory)
{
    send("downloadFile", {path, directory});
}

void QBackupXPCClient::restoreVersion(const QString& versionPath, const QString& directory,
                                      const QString& originalFileName)
{
    send("restoreVersion", {versionPath, directory, originalFileName});
}

void QBackupXPCClient::deleteFile(const QString& path, const QStringList& versionPaths)
{
    send("deleteFile", {path, versionPaths});
}

void QBackupXPCClient::deleteFileAndAllVersion(const QString& path) { send("deleteFileAndAllVersion", {path}); }
void QBackupXPCClient::restoreFile(const QString& path) { send("restoreFile", {path}); }

void QBackupXPCClient::backupPath(const QString& path, const QString& backupSessionId)
{
    send("backupPath", {path, backupSessionId});
}

void QBackupXPCClient::remoteFileInfo(const QString& path, Reply<QVariantMap> reply)
{
    callWithReply("remoteFileInfo", {path}, typed(std::move(reply)));
}

void QBackupXPCClient::pause() { send("pause"); }
void QBackupXPCClient::pauseByScheduler() { send("pauseByScheduler"); }
// False means either "not paused" or "no answer", because a failed call also ends as false. The
// other bool queries below share this.
bool QBackupXPCClient::isPaused() { return call("isPaused").value(0).toBool(); }
void QBackupXPCClient::resumeBackup() { send("resumeBackup"); }
void QBackupXPCClient::resumeByScheduler() { send("resumeByScheduler"); }

QVariantMap QBackupXPCClient::attributeOfUploadingFile(const QString& path)
{
    return call("attributeOfUploadingFile", {path}).value(0).toMap();
}

void QBackupXPCClient::setStandardExclusions(const QString& backupPath, const QString& localPath)
{
    send("setStandardExclusions", {backupPath, localPath});
}

void QBackupXPCClient::addBackupPath(const QString& path, const QString& localSyncPath)
{
    send("addBackupPath", {path, localSyncPath});
}

void QBackupXPCClient::removeBackupPath(const QString& path) { send("removeBackupPath", {path}); }
// The braces wrap the whole list as one argument: three paths give one QStringList argument, not
// three strings. setExcludedPaths() and the version list of deleteFile() are packed the same way.
void QBackupXPCClient::setBackupPaths(const QStringList& paths) { send("setBackupPaths", {paths}); }
void QBackupXPCClient::setExcludedPaths(const QStringList& paths) { send("setExcludedPaths", {paths}); }
void QBackupXPCClient::excludeBackupPath(const QString& path) { send("excludeBackupPath", {path}); }
void QBackupXPCClient::includeBackupPath(const QString& path) { send("includeBackupPath", {path}); }

bool QBackupXPCClient::isLocalPathExcluded(const QString& path, bool* isBasePathOfExclusion)
{
    return exclusionQuery("isLocalPathExcluded", path, isBasePathOfExclusion);
}

bool QBackupXPCClient::isRemotePathExcluded(const QString& path, bool* isBasePathOfExclusion)
{
    return exclusionQuery("isRemotePathExcluded", path, isBasePathOfExclusion);
}

void QBackupXPCClient::pauseFSEventOnPath(const QString& path) { send("pauseFSEventOnPath", {path}); }
void QBackupXPCClient::resumeFSEventOnPath(const QString& path) { send("resumeFSEventOnPath", {path}); }

void QBackupXPCClient::allPathsInSync(Reply<QVariantMap> reply)
{
    callWithReply("allPathsInSync", {}, typed(std::move(reply)));
}

void QBackupXPCClient::uploadingDir(Reply<QString> reply) { callWithReply("uploadingDir", {}, typed(std::move(reply))); }
void QBackupXPCClient::cacheDir(Reply<QString> reply) { callWithReply("cacheDir", {}, typed(std::move(reply))); }
bool QBackupXPCClient::localsnapshotdidfinish() { return call("localsnapshotdidfinish").value(0).toBool(); }

void QBackupXPCClient::localSnapshotChanged(const QString& path, bool noRecurs)
{
    send("localSnapshotChanged", {path, noRecurs});
}

bool QBackupXPCClient::isPathBackupped(const QString& path) { return call("isPathBackupped", {path}).value(0).toBool(); }
// The operations are a list inside the answer's list: [[a, b]] yields [a, b] here. Returning
// call() directly would give one element that holds them all.
QVariantList QBackupXPCClient::allPendingOperations() { return call("allPendingOperations").value(0).toList(); }
bool QBackupXPCClient::preliminiaryTaskIsDone() { return call("preliminiaryTaskIsDone").value(0).toBool(); }

QVariantList QBackupXPCClient::versionsForFileAtPath(const QString& path, const QDateTime& beforeDate)
{
    return call("versionsForFileAtPath", {path, beforeDate}).value(0).toList();
}

QVariantMap QBackupXPCClient::allVersionsBeforeDate(const QDateTime& date)
{
    return call("allVersionsBeforeDate", {date}).value(0).toMap();
}

qint64 QBackupXPCClient::countVersionsForFileAtPath(const QString& path, const QDateTime& before)
{
    // 0 stands for "no versions" as well as for a failed call, so it alone does not prove that a
    // file has none.
    return call("countVersionsForFileAtPath", {path, before}).value(0).toLongLong();
}

QVariantMap QBackupXPCClient::lastVersionForFileAtPath(const QString& path)
{
    return call("lastVersionForFileAtPath", {path}).value(0).toMap();
}

QVariantList QBackupXPCClient::startFixVersionZeroProcedure()
{
    // Waits for the answer, while endFixVersionZeroProcedure() is one-way. An empty list can also
    // mean that the call failed.
    return call("startFixVersionZeroProcedure").value(0).toList();
}

void QBackupXPCClient::endFixVersionZeroProcedure() { send("endFixVersionZeroProcedure"); }
void QBackupXPCClient::unlockForTaskWaiting() { send("unlockForTaskWaiting"); }
void QBackupXPCClient::lockForTaskWaiting() { send("lockForTaskWaiting"); }

void QBackupXPCClient::unmarkDeletedFile(const QString& path, const QString& original)
{
    send("unmarkDeletedFile", {path, original});
}

void QBackupXPCClient::getBackupStatus(Reply<QVariantMap> reply)
{
    callWithReply("getBackupStatus", {}, typed(std::move(reply)));
}

void QBackupXPCClient::getBackupStatusforMenuBar(Reply<QVariantMap> reply)
{
    callWithReply("getBackupStatusforMenuBar", {}, typed(std::move(reply)));
}

void QBackupXPCClient::preferredChunkSize(Reply<quint64> reply)
{
    callWithReply("preferredChunkSize", {}, typed(std::move(reply)));
}

void QBackupXPCClient::remoteSnapshot(Reply<QString> reply)
{
    callWithReply("remoteSnapshot", {}, typed(std::move(reply)));
}

void QBackupXPCClient::refreshConfig() { send("refreshConfig"); }
