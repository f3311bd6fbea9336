#pragma once

#include "core/sync/QVSyncJob.h"
#include "core/sync/QVUploadJournal.h"

#include <optional>

class QVUploadSource;

// Sends a local file (or a symbolic link, as its text) to the server in
// chunks, straight from its place, going on from an earlier run's
// acknowledged offset where the upload journal has one; a file that changes
// while it is sent goes again from a private copy. A file the server refuses
// for good is set aside until it changes. The remote snapshot gains the file.
class QVUploadJob : public QVSyncJob {
public:
    using QVSyncJob::QVSyncJob;

    // Queues the upload of the operation's file (archive: a folder as one
    // archive, which no creator asks for); `inUploadSlot`: the caller runs in
    // a place of the upload queue already, where the upload goes on.
    void performUpload(bool archive, bool inUploadSlot = false);
    // The link's text goes up as a link; with replaceDestination an item
    // already at the destination is deleted first. Runs on a work queue.
    void uploadSymbolicLinkBlock(bool replaceDestination);
    bool _uploadFile(const QString& localPath, const QString& remotePath, bool isGZip, quint64 chunkSize,
                     const QVariantMap& fileInfo, QVariantMap* apiReturnedInfo, platform::Error* error);

    // Removes the upload copies that processes which no longer run left
    // behind (a service killed while it sent a changing file). Uploads run it
    // once per process; it never touches a copy of a running process.
    static void removeOrphanedUploadCopies();

private:
    struct ChunkAttempts {
        bool accepted = false;
        bool anyFailed = false;
        qint64 written = 0;
        double lastStart = 0; // clock time of the last attempt
        QString refusal;      // the server's reason when it refused the chunk for good
        bool conflict = false; // refused because something stands in the way
        bool earlierPartGone = false; // the server answered that it holds no earlier part to go on from
    };
    enum class SendOutcome { Sent, Failed, SourceChanged, Refused, Conflict };
    struct SendPlan {
        bool isGZip = false;
        quint64 chunkSize = 0;
        bool resumable = false; // may go on from an earlier run's acknowledged offset
    };
    void uploadBlock();
    // Ends the upload unsent when the server refused this very file before.
    bool passOverRefused();
    // Unsuccessful and set aside; a new refusal is logged once and remembered.
    void setAside(const std::optional<QString>& newRefusal);
    bool hasRoomForUploadCopy() const;
    enum class ServerCopy { Same, Other, WentMeanwhile };
    ServerCopy compareWithServerCopy();
    bool serverLostDestination() const;
    bool clearTheWay();
    void dropFromFullLocalSnapshot(const QString& localPath);
    // Sends a private copy of the file: for a file that changes while it is sent.
    SendOutcome sendUploadCopy(quint64 chunkSize, QVariantMap* versionInfo);
    SendOutcome sendFile(const QString& localPath, const QString& remotePath, const SendPlan& plan,
                         const QVariantMap& fileInfo, QVariantMap* apiReturnedInfo);
    // Whose resume records this upload keeps: the backup's or the sync's.
    QVUploadJournal::Service journalService() const;
    // A fresh identifier, nothing acknowledged.
    static QVUploadJournal::Entry newUploadEntry();
    // Where a journaled upload starts, and under which identifier: an earlier
    // run's (the source positioned after its acknowledged bytes), or a new
    // one recorded before the first chunk goes out.
    QVUploadJournal::Entry beginJournaledUpload(QVUploadJournal& journal, QVUploadSource& source,
                                                const QString& localPath);
    // `sentDigest`: for the chunk that ends the file, the SHA-1 of the whole
    // file; a repeat first asks whether the server already holds it.
    ChunkAttempts sendChunkWithRetries(const QByteArray& chunk, const QVariantMap& fileInfo, bool isGZip,
                                       QVariantMap* apiReturnedInfo, const QString& sentDigest = QString());
    void sendAbort(const QString& remotePath);
    bool serverHoldsDigest(const QString& remotePath, const QString& digest) const;
    void reportChunkProgress(qint64 sent, qint64 size, qint64 length, double chunkTime);
};
