#pragma once

#include "core/sync/QVSyncJob.h"

#include <chrono>
#include <optional>

// Synchronises one path (a sync operation, type 1): finds what has to move
// and in which direction, and hands the item to the work that moves it (an
// upload, a download, a new folder, a folder pass), or ends it as a no-op
// when nothing has to. A newer item of another type on the other side wins
// and the source is kept under a keep-both name.
class QVSyncItemJob : public QVSyncJob {
public:
    using QVSyncJob::QVSyncJob;

    // How long an answer asked for ahead stays good: about what the uploads
    // ahead of it take to be sent, far less than a round of the other
    // computers' changes.
    static constexpr std::chrono::milliseconds kDestinationAnswerLife{250};

    void performSync();
    // The backup-mode upload of one item of a folder pass: no comparison of
    // times, every change goes up.
    void performBackupUpload();

private:
    enum class SyncDecision { Transfer, Skip, FetchServerCopy, SendLocalCopy, Cancelled };

    bool checkForGZipUpload() const { return false; }
    // False when the clash ended the operation.
    bool resolveTypeClash();
    bool removeDestinationItem();
    bool moveSourceAside();
    void syncFolder();
    void syncFile();
    // Compares the file with its destination and moves it when it has to.
    void decideFile();
    void decideFileInUploadPlace();
    // Whether the destination was asked for ahead, and recently enough to go
    // by; the answer counts once.
    bool takeFreshDestinationAnswer();
    // One size and one modification time (in whole seconds, as the server keeps them).
    static bool isUnchanged(const QVariantMap& source, const QVariantMap& destination);
    bool digestsAgree();
    SyncDecision decideChangedFile(const QVariantMap& source, const QVariantMap& destination);
    void fetchServerCopy();
    void sendLocalCopy();
    void scheduleOtherWay(qint32 direction, const QVariantMap& options);
    bool isAsLastTransferred(const QString& localPath);
    std::optional<bool> matchesLastTransfer(const QString& localPath);
    void refreshRemoteDestination();
    void endAsNoOp(bool successful);
    // Items no server takes (a fifo, socket or device file; a path past the
    // server's limit) end as a logged no-op rather than a failure, so they
    // are never sent again and again. True when the operation ended so.
    bool passOverUnsendable();
    void transferFile();

    // decideFile() runs in a place of the upload queue (set before it runs there).
    bool m_inUploadSlot = false;
    // When the destination was last asked for ahead of the upload's place.
    std::optional<std::chrono::steady_clock::time_point> m_destinationAskedAt;
};
