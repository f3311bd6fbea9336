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
// receives. The bytes go to a file in the destination's folder, unnamed when
// the destination is new, that takes the destination's place once the reply
// is complete and good.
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
    // holds a digest of the file, its bytes have that digest. A reply whose
    // digest is asked of the server is checked and installed on the
    // download's own thread or aside, never on its connection's thread, so a
    // connection never waits for another request.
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
    // What a failed download tells the engine: a file the server does not
    // hold (its cached tree was wrong) is gone, as when the tree lacks it,
    // and the tree loses it, so that no pass fetches it again.
    platform::Error findingOf(const platform::Error& error);
    // After a reply of other bytes than announced: the cached tree takes the
    // server's size and time of the file.
    void takeServersAttributes();
    // What a finished reply left: its file, taken out of the job, and how it ended.
    struct FinishedReply {
        std::unique_ptr<QFile> file;
        QString path;
        platform::Error error;
        bool failed = false;
        bool serverCopyChanged = false;
        std::optional<QString> queriedDigest; // asked of the server while the bytes came
    };
    // Whether the server's digest query describes the file downloaded (the
    // current file, not an older version).
    bool digestCanBeQueried() const;
    // Whether the reply's file is checked against a digest asked of the server.
    bool needsDigestQuery(const FinishedReply& reply) const;
    // A place among the downloads ending beside the running ones, if one is free.
    static bool takeEndingAside();
    // Holds the download's queue slot until its reply is complete; asks for
    // the digest while the bytes come. The reply is
    // then checked and installed while the slot serves the next download (a
    // bounded number of them at once), or in the slot itself.
    void awaitReply();
    // Checks the collected file (durable, complete, the digest) and installs it.
    void endReply(FinishedReply& reply);
    // Whether the collected file has the digest (none matches).
    static bool digestMatches(const QString& collected, const QString& digest);
    // Ends the operation once the reply is handled, and the engine's marks of
    // the download's writes with it.
    void endDownload();

    // The asynchronous download in progress, guarded by m_downloadMutex.
    mutable std::mutex m_downloadMutex;
    std::unique_ptr<QFile> m_downloadFile;
    QString m_downloadPath;
    QString m_downloadWatchedPath; // where the folder's watchers hear of the download file
    QByteArray m_deltaBuffer;
    bool m_downloadFailed = false;
    // The bytes that came are not the file the server's tree announced (it changed while it came).
    bool m_serverCopyChanged = false;
    int m_reportedPercent = -1;
    std::condition_variable m_replyEvent;
    std::shared_ptr<FinishedReply> m_finishedReply; // set by the reply's last callback
    bool m_replyEndedAside = false; // the reply's last callback ends it itself
    std::unique_ptr<platform::OwnWriteMarks::Guard> m_marks;
};
