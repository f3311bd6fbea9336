/*
 * Follows transfers from announcement to end. submitted raises the total, the remaining count and
 * the unstarted count; started uses up an unstarted one; completed lowers the remaining count and
 * clears everything once both directions reach zero.
 */
#include "app/space/SpaceTransferCounters.h"

void SpaceTransferCounters::submitted(quint64 count, quint32 direction)
{
    quint64& counter = counterOf(direction);
    counter += count;
    m_total += count;
    unstartedOf(direction) += count;
}

void SpaceTransferCounters::started(quint32 direction)
{
    quint64& unstarted = unstartedOf(direction);
    if (unstarted > 0) {
        --unstarted;
        return;
    }
    // After submitted(2, kUpload), two starts use up the announcement and a third lands here,
    // giving "3 of 3".
    ++counterOf(direction);
    ++m_total;
}

bool SpaceTransferCounters::completed(quint32 direction)
{
    // Other kinds must be turned away before counterOf, which would count them as downloads.
    if (direction != kUpload && direction != kDownload)
        return false;
    quint64& counter = counterOf(direction);
    if (counter == 0)
        return false;
    --counter;
    startAfreshWhenDone();
    return true;
}

void SpaceTransferCounters::reset()
{
    m_uploading = 0;
    m_downloading = 0;
    m_total = 0;
    m_unstartedUploads = 0;
    m_unstartedDownloads = 0;
}

QString SpaceTransferCounters::countingText() const
{
    if (!isActive())
        return QString();
    return QStringLiteral("%1 of %2").arg(remaining()).arg(m_total);
}

quint64& SpaceTransferCounters::counterOf(quint32 direction)
{
    // The service names uploads 1; every other direction counts as a download.
    return direction == kUpload ? m_uploading : m_downloading;
}

quint64& SpaceTransferCounters::unstartedOf(quint32 direction)
{
    return direction == kUpload ? m_unstartedUploads : m_unstartedDownloads;
}

void SpaceTransferCounters::startAfreshWhenDone()
{
    if (!isActive())
        reset();
}
