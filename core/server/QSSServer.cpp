/*
 * Supplies fallback bodies for the overridable server operations, so a concrete server can
 * override just those it supports. Each fallback logs its own name through notImplemented and
 * returns a value that signals failure, ignoring its arguments and leaving out-parameters as they
 * were. No state is kept, so the begin, chunk and end calls of a transfer do not depend on each
 * other here. The exception is fileExistsAtPath, which forwards to a virtual method and so follows
 * a subclass's override.
 */
#include "core/server/QSSServer.h"

#include "core/snapshot/DirSnapshot.h"
#include "platform/log/Log.h"

// Returns normally after logging, without throwing or stopping the program, so each caller must
// still return its own failure value.
void QSSServer::notImplemented(const char* operation)
{
    QV_LOG("%s is not implemented by this server", operation);
}

std::shared_ptr<QSSServer> QSSServer::clone() const
{
    notImplemented("clone");
    // Callers must test for null before handing the copy to a worker.
    return nullptr;
}

QSSTaskId QSSServer::beginDeltaComputationForFile(const QString&, const QByteArray&)
{
    notImplemented("beginDeltaComputationForFile");
    return 0;
}

// The end-of-file flag is not set, so a read loop must also stop on an empty chunk or it would
// never end.
QByteArray QSSServer::getDeltaChunkWithOffset(quint64, quint64, bool*, QSSTaskId)
{
    notImplemented("getDeltaChunkWithOffset");
    return {};
}

void QSSServer::endDeltaComputation(QSSTaskId)
{
    notImplemented("endDeltaComputation");
}

QSSTaskId QSSServer::beginPatchRemoteFile(const QString&, QByteArray*, const QVariantMap&)
{
    notImplemented("beginPatchRemoteFile");
    return 0;
}

// The result is unsigned, so failure is 0 here, not the -1 of the uploadChunk family; a test for a
// negative count would not catch it.
quint64 QSSServer::sendDeltaChunk(const QByteArray&, quint64, QSSTaskId)
{
    notImplemented("sendDeltaChunk");
    return 0;
}

bool QSSServer::endPatchRemoteFile(QSSTaskId, bool)
{
    notImplemented("endPatchRemoteFile");
    return false;
}

QSSTaskId QSSServer::beginSendWholeFile(const QString&, const QVariantMap&)
{
    notImplemented("beginSendWholeFile");
    return 0;
}

quint64 QSSServer::sendWholeFileChunk(const QByteArray&, quint64, QSSTaskId)
{
    notImplemented("sendWholeFileChunk");
    return 0;
}

// With no return value, the log line is the only sign that nothing was done.
void QSSServer::endSendWholeFile(QSSTaskId, bool)
{
    notImplemented("endSendWholeFile");
}

bool QSSServer::trashFile(const QString&, QString*)
{
    notImplemented("trashFile");
    return false;
}

bool QSSServer::restoreFile(const QString&, QString*)
{
    notImplemented("restoreFile");
    return false;
}

bool QSSServer::deleteFileWithDeleteType(const QString&, const QString&, const QStringList&, QVariantMap*)
{
    notImplemented("deleteFileWithDeleteType");
    return false;
}

bool QSSServer::deleteFile(const QString&)
{
    notImplemented("deleteFile");
    return false;
}

bool QSSServer::mkdir(const QString&, bool)
{
    notImplemented("mkdir");
    return false;
}

// The error object is not filled in, so callers must judge by the returned false and not by the
// error.
bool QSSServer::createDirectoriesAtPaths(const QStringList&, bool, const QVariantMap&, platform::Error*)
{
    notImplemented("createDirectoriesAtPaths");
    return false;
}

bool QSSServer::createDirectoryAtPath(const QString&, bool, const QVariantMap&, platform::Error*)
{
    notImplemented("createDirectoryAtPath");
    return false;
}

bool QSSServer::fileExistsAtPath(const QString& path)
{
    // Going through the virtual method means that a server overriding only that one gets both
    // forms, with the same answer.
    return fileExistsAtPathAdditionalInfo(path, nullptr);
}

bool QSSServer::fileExistsAtPathAdditionalInfo(const QString&, QVariantMap*)
{
    notImplemented("fileExistsAtPathAdditionalInfo");
    return false;
}

QSSTaskId QSSServer::beginDownloadFile(const QString&)
{
    notImplemented("beginDownloadFile");
    return 0;
}

// As with delta chunks, an empty result comes without the end-of-file flag being set.
QByteArray QSSServer::downloadFileChunkWithOffset(quint64, quint64, bool*, QSSTaskId)
{
    notImplemented("downloadFileChunkWithOffset");
    return {};
}

void QSSServer::endDownloadFile(QSSTaskId)
{
    notImplemented("endDownloadFile");
}

// The header only forward-declares DirSnapshot; destroying a unique_ptr to it needs the complete
// type, which the include above provides.
std::unique_ptr<DirSnapshot> QSSServer::snapshotForPath(const QString&, const QVariantMap&)
{
    notImplemented("snapshotForPath");
    return nullptr;
}

bool QSSServer::setAttributesOfItemAtPath(const QVariantMap&, const QString&)
{
    notImplemented("setAttributesOfItemAtPath");
    return false;
}

bool QSSServer::setAttributesOfItemAtPathError(const QVariantMap&, const QString&, platform::Error*)
{
    notImplemented("setAttributesOfItemAtPathError");
    return false;
}

bool QSSServer::moveItemAtPath(const QString&, const QString&)
{
    notImplemented("moveItemAtPath");
    return false;
}

bool QSSServer::linkItemAtPath(const QString&, const QString&)
{
    notImplemented("linkItemAtPath");
    return false;
}

QString QSSServer::md5WithFileAtPath(const QString&)
{
    notImplemented("md5WithFileAtPath");
    return {};
}

// An empty result is also the answer for a file the server does not hold, so only the log tells
// the two cases apart.
QString QSSServer::sha1WithFileAtPath(const QString&)
{
    notImplemented("sha1WithFileAtPath");
    return {};
}

// -1 keeps failure distinct from 0, which is a possible byte count.
qint64 QSSServer::uploadChunk_2(const QByteArray&, const QVariantMap&)
{
    notImplemented("uploadChunk_2");
    return -1;
}

qint64 QSSServer::uploadChunk(const QByteArray&, const QVariantMap&, QVariantMap*)
{
    notImplemented("uploadChunk");
    return -1;
}

// Does not forward to uploadChunk_2, so a server that overrides only that method still refuses
// gzipped chunks.
qint64 QSSServer::uploadGZippedChunk(const QByteArray&, const QVariantMap&)
{
    notImplemented("uploadGZippedChunk");
    return -1;
}

bool QSSServer::createSymbolicLinkAtPath(const QString&, const QString&, const QVariantMap&, platform::Error*)
{
    notImplemented("createSymbolicLinkAtPath");
    return false;
}

QByteArray QSSServer::downloadChunkForFile(const QString&, quint64, quint64, bool*)
{
    notImplemented("downloadChunkForFile");
    return {};
}

QString QSSServer::destinationOfSymbolicLinkAtPath(const QString&)
{
    notImplemented("destinationOfSymbolicLinkAtPath");
    return {};
}

// The info dictionary gains no keys here, so a caller must not expect version information after
// false.
bool QSSServer::unmarkFromDelete(const QString&, const QString&, QVariantMap*)
{
    notImplemented("unmarkFromDelete");
    return false;
}

bool QSSServer::markAsDeleted(const QString&, QVariantMap*)
{
    notImplemented("markAsDeleted");
    return false;
}
