#pragma once

#include "core/server/QSSServer.h"
#include "core/sync/QVSyncJob.h"
#include "platform/fsevents/OwnWriteMarks.h"

#include <QByteArray>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

class QFile;

// Brings a remote file (or a version of it, or a symbolic link) to the local
// disk through the server's asynchronous download, whose callbacks it
// receives. The bytes go to a file beside the destination that replaces it
// in one rename once the reply is complete and good.
class QVDownloadJob : public QVSyncJob, public QSServerAsynchronousOperationDelegate {
public:
    using QVSyncJob::QVSyncJob;
    ~QVDownloadJob() override;

    // Queues the download of the operation's file.
    void startFileDownload();
    // Makes the link the server holds; runs on a work queue.
    void downloadSymbolicLinkBlock();
    bool _downloadFile(const QString& remotePath, const QString& localPath, quint64 chunkSize,
                       const QVariantMap& remoteFileInfo, platform::Error* error);
    bool _patchLocalFile(const QString& localPath, const QString& remotePath, quint64 chunkSize,
                         platform::Error* error);

    // Server callbacks of an asynchronous download (network threads). Each
    // attempt collects the file afresh; the file is installed only when it
    // holds exactly the announced number of bytes and, where the server
    // holds a digest of the file, its bytes have that digest.
    void serverDidBeginDownloadingDataForFileAtPath(QSSServer* server, const QString& path) override;
    void serverDidDownloadData(QSSServer* server, const QByteArray& data, const QString& path,
                               bool* abort) override;
    void serverDidFinishDownloadingDataForFileAtPath(QSSServer* server, const QString& path,
                                                     const platform::Error& error) override;
    void serverDidDownloadDeltaData(QSSServer* server, const QByteArray& data, const QString& path,
                                    bool* abort) override;
    void serverDidFinishDownloadingDeltaDataForFileAtPath(QSSServer* server, const QString& path,
                                                          const platform::Error& error) override;
    void serverDidUploadData(QSSServer*, const QByteArray&, const QString&, bool*) override {}
    void serverDidFinishUploadingDataForFileAtPath(QSSServer*, const QString&, const platform::Error&) override {}
    void serverDidSendBodyData(QSSServer* server, qint64 bytesWritten, qint64 totalBytesWritten,
                               qint64 totalBytesExpectedToWrite, float ratio, const QString& path) override;

private:
    void downloadBlock(bool singleRequest);
    bool beginDownloadFile();
    QStringList ownWritePaths() const;
    void reportDownloadProgress(qint64 received);
    // The size the remote snapshot gives the file being downloaded, if any.
    std::optional<qint64> expectedDownloadSize() const;
    void installDownloadedFile(const QString& collected);
    // The server's digest of the file, asked for once per download; waits
    // while another thread asks for it.
    QString expectedDigest();
    // Whether the collected file has the digest (none asked for matches).
    static bool digestMatches(const QString& collected, const QString& digest);
    // Holds the download's queue slot until its reply is complete; the file
    // is then made durable and installed while the slot serves the next
    // download (a bounded number of them at once), or the slot waits for the
    // end as well.
    void waitForReply();
    // Ends the operation once the reply is handled, and the engine's marks of
    // the download's writes with it.
    void endDownload();

    // The asynchronous download in progress, guarded by m_downloadMutex.
    mutable std::mutex m_downloadMutex;
    std::unique_ptr<QFile> m_downloadFile;
    QString m_downloadPath;
    QByteArray m_deltaBuffer;
    enum class DigestState { Unasked, Asked, Known };
    DigestState m_digest = DigestState::Unasked;
    std::condition_variable m_digestKnown;
    QString m_expectedDigest; // the server's SHA-1 of the file, once Known; empty when it gave none
    bool m_downloadFailed = false;
    // The bytes that came are not the file the server's tree announced (it changed while it came).
    bool m_serverCopyChanged = false;
    int m_reportedPercent = -1;
    std::condition_variable m_replyDone;
    bool m_replyComplete = false; // the reply's last callback has come
    bool m_endsAside = false;     // ends after its queue slot went to the next download
    bool m_ended = false;
    std::unique_ptr<platform::OwnWriteMarks::Guard> m_marks;
};
