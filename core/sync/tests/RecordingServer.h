#pragma once

#include "core/server/QSSServer.h"
#include "core/snapshot/DirSnapshot.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// A file-space server in memory for engine tests: it records every call,
// answers from scripted results, and delivers downloads on a thread of its
// own as the network layer would.
class RecordingServer : public QSSServer, public QSAsynchronousServer {
public:
    struct Chunk {
        quint64 offset = 0;
        qint64 size = 0;
        bool eof = false;
        bool abort = false;
    };

    // Scripted answers.
    std::deque<qint64> chunkAnswers;   // consumed per attempt; empty: accept all
    std::function<void(const Chunk&)> onChunk;
    QString sha1;
    QMap<QString, QString> sha1ByPath; // the digests of some paths; the others answer `sha1`
    bool accept = true;                // answer of the boolean calls
    bool acceptRestore = true;         // and of restores, when those are accepted
    QVariantMap existence;             // info of fileExistsAtPathAdditionalInfo; empty: missing
    bool reachable = true;             // false: existence questions go unanswered
    QStringList snapshotFiles{QStringLiteral("/inside.txt")}; // the files of every tree snapshotForPath answers
    std::function<void(const QString&)> onSnapshot;      // runs while the tree of a path is asked for
    QStringList missingPaths;          // existence questions about these find nothing, whatever `existence` is
    std::deque<bool> moveAnswers;      // consumed per move; empty: `accept`
    QString trashedPath;
    QString restoredPath;
    // What the last chunk's reply names: as a server does, the version it made.
    QVariantMap versionInfo{{kQSSVersionPathKey, QStringLiteral("/versions/1")}};
    // A piece equal to kNewAttempt begins the download again (a request repeated after a cut).
    static inline const QByteArray kNewAttempt = "<new attempt>";
    QList<QByteArray> downloadPieces;
    platform::Error downloadError;
    std::function<void(const QString&)> onDownload;      // runs before a reply's first piece comes
    // The reply is delivered within the download call itself, as one that fails or ends at once.
    bool deliverAtOnce = false;
    // One connection: a digest query waits while a download's reply is being
    // delivered, as a request behind the download on a network queue with a
    // single slot. A query still waiting after kConnectionWaitLimit gives up
    // as a request's time-out would, and is recorded as "starved <path>".
    bool oneConnection = false;
    static constexpr std::chrono::seconds kConnectionWaitLimit{10};

    // What was asked.
    mutable std::mutex mutex;
    QList<Chunk> chunks;
    QByteArray uploaded;
    QStringList calls;                 // "<call> <path> [argument]"

    QStringList callsNamed(const QString& name) const;

    std::shared_ptr<QSSServer> clone() const override { return nullptr; }
    bool trashFile(const QString& path, QString* trashedFile) override;
    bool restoreFile(const QString& path, QString* originalFile) override;
    bool deleteFileWithDeleteType(const QString& path, const QString& deleteType, const QStringList& versionsPaths,
                                  QVariantMap* deletedVersionInfo) override;
    bool deleteFile(const QString& path) override;
    bool createDirectoryAtPath(const QString& path, bool withIntermediateDirectories, const QVariantMap& attributes,
                               platform::Error* error) override;
    bool fileExistsAtPathAdditionalInfo(const QString& path, QVariantMap* info) override;
    std::unique_ptr<DirSnapshot> snapshotForPath(const QString& path, const QVariantMap& options) override;
    bool moveItemAtPath(const QString& sourcePath, const QString& destinationPath) override;
    QString sha1WithFileAtPath(const QString& path) override;
    qint64 uploadChunk(const QByteArray& chunk, const QVariantMap& fileInfo, QVariantMap* apiInfo) override;
    bool createSymbolicLinkAtPath(const QString& path, const QString& destinationPath,
                                  const QVariantMap& options, platform::Error* error = nullptr) override;
    bool unmarkFromDelete(const QString& path, const QString& originalFile, QVariantMap* info) override;
    bool markAsDeleted(const QString& path, QVariantMap* apiInfo) override;

    std::shared_ptr<QSServerAsynchronousOperationDelegate> asynchronousOperationDelegate() const override
    {
        return nullptr;
    }
    void setAsynchronousOperationDelegate(const std::shared_ptr<QSServerAsynchronousOperationDelegate>&) override {}
    void startDownloadingFileAtPath(const QString&) override {}
    void startDownloadingFileAtPathWithAsynchronousOperationDelegate(
        const QString& path, const std::shared_ptr<QSServerAsynchronousOperationDelegate>& delegate) override
    {
        startDownloadingFileAtPathWithAsynchronousOperationDelegateIsVersion(path, delegate, false);
    }
    void startDownloadingFileAtPathWithAsynchronousOperationDelegateIsVersion(
        const QString& path, const std::shared_ptr<QSServerAsynchronousOperationDelegate>& delegate,
        bool isVersion) override;
    void startDownloadingDeltaForFileAtPath(const QString&, const QByteArray&) override {}

private:
    void record(const QString& call);
    // Waits for the single connection (oneConnection); false when it never came free.
    bool waitForConnection();
    void deliverDownload(const QString& path, const std::shared_ptr<QSServerAsynchronousOperationDelegate>& delegate);

    std::mutex m_connectionMutex;
    std::condition_variable m_connectionFree;
    int m_deliveries = 0; // guarded by m_connectionMutex
};
