#pragma once

#include "core/snapshot/FileAttributeKeys.h"
#include "platform/error/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <memory>

class DirSnapshot;
class QSSServer;

// ---------------------------------------------------------------------------------------------
// Vocabulary that crosses the file-space server interface.
// ---------------------------------------------------------------------------------------------

// Upload file information: the dictionary passed with each chunk.
inline const QString QSSFilePath = QStringLiteral("QSSFilePath");    // QString: remote path of the file
inline const QString QSSOffset = QStringLiteral("QSSOffset");        // quint64: offset of this chunk
inline const QString QSSEOF = QStringLiteral("QSSEOF");              // bool: this chunk ends the file
inline const QString QSSMtime = QStringLiteral("QSSMtime");          // QDateTime (upload) / double (existence)
inline const QString QSSAbort = QStringLiteral("QSSAbort");          // bool: drop the partial upload
// QString: names one upload across its chunks and across runs; a last chunk
// sent again under it is answered with the version it made, not a new one.
inline const QString QSSUploadIdentifier = QStringLiteral("QSSUploadIdentifier");
// Put into the caller's info by uploadChunk when the server refused the chunk:
// the reply's HTTP status and the server's reason, as the log shows it.
inline const QString kQSSRefusalStatusKey = QStringLiteral("QSSRefusalStatus");
inline const QString kQSSRefusalReasonKey = QStringLiteral("QSSRefusalReason");
inline const QString QSSResumable = QStringLiteral("QSSResumable");  // bool: read by uploadChunk_2 only
inline const QString kQSSGzippedKey = QStringLiteral("gzipped");     // "true": the chunk is gzip data

// Existence information, filled by fileExistsAtPathAdditionalInfo() next to NSFileSize,
// NSFileModificationDate and NSFileType (FileAttributeKeys.h).
inline const QString QSSIsDirectory = QStringLiteral("QSSIsDirectory");                // bool
inline const QString QSSSize = QStringLiteral("QSSSize");                              // quint64
inline const QString QSSIsSymlink = QStringLiteral("QSSIsSymlink");                    // the server's value
inline const QString QSSSymlinkDestination = QStringLiteral("QSSSymlinkDestination");  // QString

// Version information that uploads, typed deletes, mark and unmark copy into the caller's info.
inline const QString kQSSVersionTimestampKey = QStringLiteral("version_timestamp");
inline const QString kQSSVersionPathKey = QStringLiteral("version_path");
inline const QString kQSSVersionSizeKey = QStringLiteral("version_size");

// Error domains of asynchronous downloads.
inline const QString kQSSServerDownloadErrorDomain = QStringLiteral("kQSSServerDownloadErrorDomain");
inline const QString kQSSServerDeltaDownloadErrorDomain = QStringLiteral("kQSSServerDeltaDownloadErrorDomain");
// Domain of a download that failed in transport (whole file or delta).
inline const QString kQSSServerTransportErrorDomain = QStringLiteral("_download");
// Domain of a call the server answered with a refusal; the code is the reply's HTTP status.
inline const QString kQSSServerRefusalErrorDomain = QStringLiteral("QSSServerRefusalErrorDomain");

// Codes of the download error domains.
enum QSSServerDownloadErrorCode : int {
    // The delegate asked to abort from a data callback.
    kQSSServerDownloadErrorAborted = 1,
    // The reply had HTTP status 500 (or, in the transport domain, the request failed).
    kQSSServerDownloadErrorServerFailure = 2,
    // The reply had another status outside 2xx; its body is not content.
    kQSSServerDownloadErrorUnexpectedStatus = 3,
    // The reply had HTTP status 404: the server holds no such file.
    kQSSServerDownloadErrorNotFound = 4,
};

using QSSTaskId = std::uint64_t;

// ---------------------------------------------------------------------------------------------
// QSServerAsynchronousOperationDelegate: receives the pieces and the end of an asynchronous
// download. Called on the network layer's connection threads; an implementation must be safe
// there. Each download ends exactly once: a finish callback (with or without an error) is final.
// ---------------------------------------------------------------------------------------------
class QSServerAsynchronousOperationDelegate {
public:
    virtual ~QSServerAsynchronousOperationDelegate() = default;

    // An attempt of a whole-file download begins to deliver its body: a
    // repeated request (after a lost connection) delivers the file from its
    // first byte again, so whatever an earlier attempt delivered is void.
    virtual void serverDidBeginDownloadingDataForFileAtPath(QSSServer* /*server*/, const QString& /*path*/) {}
    // A piece of a whole-file download arrived; setting *abort stops the transfer.
    virtual void serverDidDownloadData(QSSServer* server, const QByteArray& data, const QString& path,
                                       bool* abort) = 0;
    // The whole-file download ended; a non-null error means no usable content arrived.
    virtual void serverDidFinishDownloadingDataForFileAtPath(QSSServer* server, const QString& path,
                                                             const platform::Error& error) = 0;
    virtual void serverDidDownloadDeltaData(QSSServer* server, const QByteArray& data, const QString& path,
                                            bool* abort) = 0;
    virtual void serverDidFinishDownloadingDeltaDataForFileAtPath(QSSServer* server, const QString& path,
                                                                  const platform::Error& error) = 0;
    // Part of the contract; no server of this system calls the upload callbacks.
    virtual void serverDidUploadData(QSSServer* server, const QByteArray& data, const QString& path,
                                     bool* abort) = 0;
    virtual void serverDidFinishUploadingDataForFileAtPath(QSSServer* server, const QString& path,
                                                           const platform::Error& error) = 0;
    virtual void serverDidSendBodyData(QSSServer* server, qint64 bytesWritten, qint64 totalBytesWritten,
                                       qint64 totalBytesExpectedToWrite, float ratio, const QString& path) = 0;
};

// ---------------------------------------------------------------------------------------------
// QSSRemoteServerParametersDelegate: completes each request's own parameters with the account's
// credentials ("auth_token", or "username" and "password"; "secret"; "uuid"; "service").
// Implemented by each program's configuration object. Both calls may come from any thread.
// ---------------------------------------------------------------------------------------------
class QSSRemoteServerParametersDelegate {
public:
    virtual ~QSSRemoteServerParametersDelegate() = default;

    // The owner's service type: "qbackupd" (backup, restore) selects the backup form of the
    // remote snapshot; anything else, or empty, the sync form.
    virtual QString serviceType() { return {}; }
    // Returns the complete parameters of a request whose own parameters are given.
    virtual QVariantMap parametersWithObjectsAndKeys(const QVariantMap& parameters) { return parameters; }
};

// ---------------------------------------------------------------------------------------------
// QSAsynchronousServer: adopted by servers that download asynchronously.
// ---------------------------------------------------------------------------------------------
class QSAsynchronousServer {
public:
    virtual ~QSAsynchronousServer() = default;

    // The default receiver of asynchronous transfers; held weakly (not retained).
    virtual std::shared_ptr<QSServerAsynchronousOperationDelegate> asynchronousOperationDelegate() const = 0;
    virtual void setAsynchronousOperationDelegate(
        const std::shared_ptr<QSServerAsynchronousOperationDelegate>& delegate) = 0;

    // Start calls return at once; the delegate hears of the data and of the end. A delegate given
    // to a start call is held until its download ends; without one, the default receiver at the
    // moment of each callback is used.
    virtual void startDownloadingFileAtPath(const QString& path) = 0;
    virtual void startDownloadingFileAtPathWithAsynchronousOperationDelegate(
        const QString& path, const std::shared_ptr<QSServerAsynchronousOperationDelegate>& delegate) = 0;
    virtual void startDownloadingFileAtPathWithAsynchronousOperationDelegateIsVersion(
        const QString& path, const std::shared_ptr<QSServerAsynchronousOperationDelegate>& delegate,
        bool isVersion) = 0;
    virtual void startDownloadingDeltaForFileAtPath(const QString& path, const QByteArray& signatureData) = 0;
};

// ---------------------------------------------------------------------------------------------
// QSSServer: the abstract file server through which the sync engine reaches a remote file
// space. Remote paths are absolute ("/" is the root of the file space).
//
// The base only declares: a primitive that a concrete server does not provide is a programming
// error, which the base logs as "<operation> is not implemented by this server" before answering
// the empty value (nothing, 0, false; -1 for byte counts). No operation of the base does I/O.
//
// Results: true means the server accepted the request; a byte count is negative on failure.
// Out-parameters may be null and are left untouched on failure. "info" out-parameters point to
// the caller's dictionary, to which the callee adds keys.
//
// Ownership: servers are held by std::shared_ptr; clone() makes the copy the engine hands to
// each worker (same credentials and URL, separate request manager).
// ---------------------------------------------------------------------------------------------
class QSSServer {
public:
    QSSServer() = default;
    virtual ~QSSServer() = default;
    QSSServer(const QSSServer&) = delete;
    QSSServer& operator=(const QSSServer&) = delete;

    virtual std::shared_ptr<QSSServer> clone() const;

    // Remote delta computation and patching (no server of this system provides these).
    virtual QSSTaskId beginDeltaComputationForFile(const QString& path, const QByteArray& signatureData);
    virtual QByteArray getDeltaChunkWithOffset(quint64 offset, quint64 length, bool* isEof, QSSTaskId taskId);
    virtual void endDeltaComputation(QSSTaskId taskId);
    virtual QSSTaskId beginPatchRemoteFile(const QString& path, QByteArray* signatureData,
                                           const QVariantMap& fileInfo);
    virtual quint64 sendDeltaChunk(const QByteArray& data, quint64 offset, QSSTaskId taskId);
    virtual bool endPatchRemoteFile(QSSTaskId taskId, bool abort);
    virtual QSSTaskId beginSendWholeFile(const QString& path, const QVariantMap& fileInfo);
    virtual quint64 sendWholeFileChunk(const QByteArray& data, quint64 offset, QSSTaskId taskId);
    virtual void endSendWholeFile(QSSTaskId taskId, bool abort);

    // Moves the item to the trash; *trashedFile receives its new remote path.
    virtual bool trashFile(const QString& path, QString* trashedFile);
    // Restores an item from the trash; *originalFile receives the path it was restored to.
    virtual bool restoreFile(const QString& path, QString* originalFile);
    // Delete types: "all", "last", "versions" (with versionsPaths), "mark_as_deleted".
    virtual bool deleteFileWithDeleteType(const QString& path, const QString& deleteType,
                                          const QStringList& versionsPaths, QVariantMap* deletedVersionInfo);
    // A path ending in "/*" deletes the folder's contents.
    virtual bool deleteFile(const QString& path);
    virtual bool mkdir(const QString& path, bool withParents);
    // Only NSFileModificationDate of the attributes is read. The error is never written.
    virtual bool createDirectoriesAtPaths(const QStringList& paths, bool withIntermediateDirectories,
                                          const QVariantMap& attributes, platform::Error* error);
    // A refusal of the server sets the error (kQSSServerRefusalErrorDomain).
    virtual bool createDirectoryAtPath(const QString& path, bool withIntermediateDirectories,
                                       const QVariantMap& attributes, platform::Error* error);
    // The same answer as fileExistsAtPathAdditionalInfo(path, nullptr).
    bool fileExistsAtPath(const QString& path);
    // *info receives the existence information (QSSIsDirectory, QSSMtime, QSSSize, NSFileSize,
    // NSFileModificationDate, NSFileType, and QSSIsSymlink / QSSSymlinkDestination when known).
    virtual bool fileExistsAtPathAdditionalInfo(const QString& path, QVariantMap* info);
    virtual QSSTaskId beginDownloadFile(const QString& path);
    virtual QByteArray downloadFileChunkWithOffset(quint64 offset, quint64 length, bool* isEof, QSSTaskId taskId);
    virtual void endDownloadFile(QSSTaskId taskId);
    // The server's snapshot of the tree at the path, or nothing.
    virtual std::unique_ptr<DirSnapshot> snapshotForPath(const QString& path, const QVariantMap& options);
    // Reads QSSMtime (a date) from the attributes.
    virtual bool setAttributesOfItemAtPath(const QVariantMap& attributes, const QString& path);
    // Reads NSFileModificationDate (a date). The error is never written.
    virtual bool setAttributesOfItemAtPathError(const QVariantMap& attributes, const QString& path,
                                                platform::Error* error);
    virtual bool moveItemAtPath(const QString& sourcePath, const QString& destinationPath);
    virtual bool linkItemAtPath(const QString& sourcePath, const QString& destinationPath);
    virtual QString md5WithFileAtPath(const QString& path);
    // Nothing when the server does not hold the file.
    virtual QString sha1WithFileAtPath(const QString& path);
    bool canIndexForBackup() const { return false; }
    // Chunk uploads: the number of bytes the server accepted, or -1.
    virtual qint64 uploadChunk_2(const QByteArray& chunk, const QVariantMap& fileInfo);
    // *apiInfo (may be null) receives the version the upload created, when the server names one.
    virtual qint64 uploadChunk(const QByteArray& chunk, const QVariantMap& fileInfo, QVariantMap* apiInfo);
    virtual qint64 uploadGZippedChunk(const QByteArray& compressedChunk, const QVariantMap& fileInfo);
    // Only NSFileModificationDate of the options is read. A refusal of the server sets the
    // error (kQSSServerRefusalErrorDomain).
    virtual bool createSymbolicLinkAtPath(const QString& path, const QString& destinationPath,
                                          const QVariantMap& options, platform::Error* error = nullptr);
    virtual QByteArray downloadChunkForFile(const QString& path, quint64 offset, quint64 length, bool* isEof);
    virtual QString destinationOfSymbolicLinkAtPath(const QString& path);
    // The server decides where the file returns; originalFile is not sent.
    virtual bool unmarkFromDelete(const QString& path, const QString& originalFile, QVariantMap* info);
    virtual bool markAsDeleted(const QString& path, QVariantMap* apiInfo);

protected:
    // Logs that the operation is missing from this server (a programming error).
    static void notImplemented(const char* operation);
};
