#pragma once

#include <QDateTime>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QThreadPool>

#include <functional>
#include <optional>

// Image previews of file-space items, fetched from the service and kept as
// thumbnails on disk (the thumbnail folder mirrors the file space). A
// thumbnail is fresh while its modification time equals the remote file's;
// a stale one is removed and fetched again. At most kMaxInFlight requests
// run at once, each item is asked for once until the listed folder changes
// (cancelAll(), which also drops the requests still queued).
//
// Preview bytes come from the server: they are kept only when they decode as
// a PNG or JPEG within kAllocationLimitMegabytes and kMaxPixels, so a
// decompression bomb is refused before it is decoded.
//
// previewFor() never waits for the network (call it on the UI thread);
// previewReady() is emitted on the thread that owns the fetcher.
class QSNeoPreviewFetcher : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxInFlight = 5;
    static constexpr int kAllocationLimitMegabytes = 64;
    static constexpr qint64 kMaxPixels = 16'000'000;
    static inline const QStringList kImageExtensions{QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                                     QStringLiteral("png"), QStringLiteral("psd"),
                                                     QStringLiteral("pdf")};

    // Asks the service for the preview of a remote file; the body when the
    // answer is 200, nothing otherwise. Runs on a worker thread.
    using Request = std::function<std::optional<QByteArray>(const QString& remotePath, const QDateTime& modified)>;
    // The thumbnail file of a remote path; nothing when it has no place.
    using ThumbnailPath = std::function<std::optional<QString>(const QString& remotePath)>;

    QSNeoPreviewFetcher(Request request, ThumbnailPath thumbnailPath, QObject* parent = nullptr);
    ~QSNeoPreviewFetcher() override;

    // Whether the path may have a preview at all (its kind, not in the trash).
    static bool isPreviewCandidate(const QString& remotePath);
    // The fresh thumbnail scaled to fit `size`; without one, the fetch is
    // queued (once) and nothing is returned.
    std::optional<QImage> previewFor(const QString& remotePath, const QDateTime& remoteModified, const QSize& size);
    // Drops the queued requests and forgets what was asked for.
    void cancelAll();
    // Waits until no request runs (for tests and the end of the process).
    void waitForDone();
    bool isInFlight(const QString& remotePath) const;

    // The image of preview bytes within the limits; null when refused.
    static QImage decodeChecked(const QByteArray& bytes, const QSize& size = QSize());

signals:
    // A new thumbnail is on disk: redraw the item (a package names the package).
    void previewReady(const QString& remotePath);

private:
    void fetch(const QString& remotePath, const QDateTime& modified, quint64 generation);

    Request m_request;
    ThumbnailPath m_thumbnailPath;
    mutable QMutex m_mutex;
    QSet<QString> m_inFlight;
    quint64 m_generation = 0;
    QThreadPool m_pool;
};
