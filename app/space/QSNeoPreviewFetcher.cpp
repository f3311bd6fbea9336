/*
 * Answers preview requests from thumbnails on disk and fills the gaps in the background.
 * previewFor() returns a fresh thumbnail or queues fetch(), which asks the service, checks the
 * bytes, writes the file with the remote time and announces it, so that the next previewFor()
 * finds it. The mutex guards the set of paths asked for and the generation number, which lets
 * cancelAll() turn away jobs queued before it. The thumbnail path function is called by
 * previewFor() and by pool threads, so it must bear concurrent calls.
 */
#include "app/space/QSNeoPreviewFetcher.h"

#include "app/space/QSNeoSpacePaths.h"

#include "platform/log/Log.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutexLocker>
#include <QSaveFile>

namespace {

const QList<QByteArray> kAcceptedFormats{QByteArrayLiteral("png"), QByteArrayLiteral("jpeg"), QByteArrayLiteral("jpg")};

// Compares whole seconds, so 100.2 and 100.7 match. An invalid time counts as 0, which fits the
// epoch time that fetch() stamps on a thumbnail whose remote time is unknown.
bool sameSecond(const QDateTime& left, const QDateTime& right)
{
    const qint64 leftSeconds = left.isValid() ? left.toSecsSinceEpoch() : 0;
    const qint64 rightSeconds = right.isValid() ? right.toSecsSinceEpoch() : 0;
    return leftSeconds == rightSeconds;
}

} // namespace

QSNeoPreviewFetcher::QSNeoPreviewFetcher(Request request, ThumbnailPath thumbnailPath, QObject* parent)
    : QObject(parent), m_request(std::move(request)), m_thumbnailPath(std::move(thumbnailPath))
{
    m_pool.setMaxThreadCount(kMaxInFlight);
}

QSNeoPreviewFetcher::~QSNeoPreviewFetcher()
{
    // Cancelling first keeps the wait short: waitForDone() alone would also run the jobs still
    // queued. The jobs use this object, so they must end before it goes.
    cancelAll();
    m_pool.waitForDone();
}

bool QSNeoPreviewFetcher::isPreviewCandidate(const QString& remotePath)
{
    return kImageExtensions.contains(QFileInfo(remotePath).suffix().toLower())
           && !qsneospacepaths::isTrashOrInTrash(remotePath);
}

QImage QSNeoPreviewFetcher::decodeChecked(const QByteArray& bytes, const QSize& size)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kAllocationLimitMegabytes);
    if (!kAcceptedFormats.contains(reader.format().toLower()))
        return QImage();
    // The header names the size: a huge image is refused before any pixel is decoded.
    const QSize full = reader.size();
    // The product is taken in 64 bits because 50000 x 50000 would overflow an int. 4000 x 3000 is
    // 12,000,000 pixels and passes; 5000 x 4000 is 20,000,000 and is refused.
    if (!full.isValid() || qint64(full.width()) * full.height() > kMaxPixels)
        return QImage();
    // The default size is invalid and keeps the full size. A 4000 x 3000 image asked for at 256 x
    // 256 is read as 256 x 192.
    if (size.isValid())
        reader.setScaledSize(full.scaled(size, Qt::KeepAspectRatio));
    return reader.read();
}

std::optional<QImage> QSNeoPreviewFetcher::previewFor(const QString& remotePath, const QDateTime& remoteModified,
                                                      const QSize& size)
{
    if (!isPreviewCandidate(remotePath))
        return std::nullopt;
    const std::optional<QString> thumbnail = m_thumbnailPath(remotePath);
    if (!thumbnail)
        return std::nullopt;
    QMutexLocker lock(&m_mutex);
    if (m_inFlight.contains(remotePath))
        return std::nullopt;
    const QFileInfo info(*thumbnail);
    if (info.exists() && sameSecond(info.lastModified(), remoteModified)) {
        QFile file(*thumbnail);
        if (file.open(QIODevice::ReadOnly)) {
            const QImage image = decodeChecked(file.readAll(), size);
            if (!image.isNull())
                return image;
        }
    }
    // Reached when the thumbnail is missing, stale or does not decode; removing a missing file
    // does no harm.
    QFile::remove(*thumbnail);
    m_inFlight.insert(remotePath);
    const quint64 generation = m_generation;
    m_pool.start([this, remotePath, remoteModified, generation] { fetch(remotePath, remoteModified, generation); });
    return std::nullopt;
}

void QSNeoPreviewFetcher::fetch(const QString& remotePath, const QDateTime& modified, quint64 generation)
{
    {
        QMutexLocker lock(&m_mutex);
        // A job queued in generation 3 ends here without a request once cancelAll() has made it 4.
        // A request already past this point runs to its end.
        if (generation != m_generation)
            return;
    }
    const std::optional<QByteArray> body = m_request(remotePath, modified);
    const std::optional<QString> thumbnail = m_thumbnailPath(remotePath);
    // A failed preview stays "asked for" until the folder changes, so it is
    // not asked for again and again while the user looks at the same items.
    if (!body || !thumbnail)
        return;
    if (decodeChecked(*body).isNull()) {
        QV_LOG("The preview is no image that can be shown: %s", qPrintable(remotePath));
        return;
    }
    QDir().mkpath(QFileInfo(*thumbnail).path());
    QSaveFile file(*thumbnail);
    if (!file.open(QIODevice::WriteOnly) || file.write(*body) != body->size() || !file.commit())
        return;
    {
        QFile written(*thumbnail);
        // The time is set after the commit and is what makes the thumbnail fresh. ReadWrite
        // matters: WriteOnly alone would truncate the file just written.
        if (!written.open(QIODevice::ReadWrite) || !written.setFileTime(modified.isValid() ? modified : QDateTime::fromSecsSinceEpoch(0),
                                                                         QFileDevice::FileModificationTime))
            QV_LOG("Error set Attributes thumbnail %s", qPrintable(*thumbnail));
    }
    {
        QMutexLocker lock(&m_mutex);
        // Released only once the file has its time; while the path is in the set, previewFor()
        // does not judge or remove a half-finished thumbnail.
        m_inFlight.remove(remotePath);
    }
    const QString shown = qsneospacepaths::packageRootOfPath(remotePath).value_or(remotePath);
    QMetaObject::invokeMethod(this, [this, shown] { emit previewReady(shown); }, Qt::QueuedConnection);
}

void QSNeoPreviewFetcher::cancelAll()
{
    // previewFor() inserts and queues under the same lock, so no job can slip in between these
    // steps.
    QMutexLocker lock(&m_mutex);
    ++m_generation;
    m_inFlight.clear();
    m_pool.clear();
}

void QSNeoPreviewFetcher::waitForDone() { m_pool.waitForDone(); }

bool QSNeoPreviewFetcher::isInFlight(const QString& remotePath) const
{
    QMutexLocker lock(&m_mutex);
    return m_inFlight.contains(remotePath);
}
