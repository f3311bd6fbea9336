/*
 * Reads a local file through one descriptor in chunks, keeping one read ahead and a running SHA-1.
 * Opening notes the file's stamp and queues the first read; each nextChunk() collects the pending
 * block and queues the following one. The hash is fed inside the read task, so collecting a
 * block's future also puts its bytes in the digest before the caller looks.
 */
#include "core/sync/QVUploadSource.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Reads of the part a resumed upload skips go in pieces of this size.
constexpr qint64 kPrefixReadSize = 4 << 20;

} // namespace

QVUploadSource::QVUploadSource(const QString& path, qint64 chunkSize) : m_path(path), m_chunkSize(chunkSize) { }

QVUploadSource::~QVUploadSource()
{
    // The task uses this object and its descriptor, so it has to end before the close; waiting on
    // a deferred read runs it here.
    if (m_ahead.valid())
        m_ahead.wait();
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool QVUploadSource::open()
{
    m_descriptor = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (m_descriptor < 0 || ::fstat(m_descriptor, &status) != 0)
        return false;
    // Set before startAt(), because readAhead() bounds its length by the noted size.
    m_stamp = QVUploadJournal::Stamp::of(status);
    return startAt(0);
}

bool QVUploadSource::startAt(qint64 offset)
{
    // A read still in flight would add its bytes to the hash after the reset.
    if (m_ahead.valid())
        m_ahead.wait();
    m_ahead = {};
    m_hash.reset();
    m_shortRead = false;
    if (!hashPrefix(offset))
        return false;
    m_position = offset;
    m_nextOffset = offset;
    readAhead();
    return true;
}

bool QVUploadSource::hashPrefix(qint64 length)
{
    for (qint64 done = 0; done < length;) {
        const Block block = readAt(done, std::min(kPrefixReadSize, length - done));
        if (block.failed || block.data.isEmpty())
            return false;
        m_hash.addData(block.data);
        done += block.data.size();
    }
    return true;
}

QVUploadSource::Block QVUploadSource::readAt(qint64 offset, qint64 length)
{
    Block block;
    block.data.resize(length);
    qint64 filled = 0;
    // pread may return fewer bytes than asked, so the loop goes on until the block is full, the
    // file ends or a read fails.
    while (filled < length) {
        const ssize_t got = ::pread(m_descriptor, block.data.data() + filled, size_t(length - filled), offset + filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            block.failed = true;
            break;
        }
        if (got == 0)
            break; // the file ended early: changed() tells
        filled += got;
    }
    block.data.truncate(filled);
    return block;
}

void QVUploadSource::readAhead()
{
    const qint64 offset = m_nextOffset;
    // With size 10 and chunks of 4, offset 8 gives min(4, 2) = 2 bytes and moves the next offset
    // to 10.
    const qint64 length = std::max<qint64>(0, std::min(m_chunkSize, m_stamp.size - offset));
    m_nextOffset = offset + length;
    // The hash follows the reads in order: one read is in flight at a time.
    // A file of one chunk has nothing to overlap: it is read when asked for.
    const auto policy = m_stamp.size > m_chunkSize ? std::launch::async : std::launch::deferred;
    m_ahead = std::async(policy, [this, offset, length] {
        Block block = readAt(offset, length);
        if (!block.failed)
            m_hash.addData(block.data);
        return block;
    });
}

std::optional<QByteArray> QVUploadSource::nextChunk()
{
    if (!m_ahead.valid())
        return QByteArray(); // past the end
    Block block = m_ahead.get();
    if (block.failed)
        return std::nullopt;
    const qint64 expected = std::max<qint64>(0, std::min(m_chunkSize, m_stamp.size - m_position));
    if (block.data.size() < expected)
        m_shortRead = true;
    m_position += block.data.size();
    // With nothing queued after the last or a short block, the future stays invalid and the next
    // call returns an empty chunk.
    if (m_position < m_stamp.size && !m_shortRead)
        readAhead();
    return block.data;
}

bool QVUploadSource::changed()
{
    if (m_shortRead)
        return true;
    struct stat status {};
    if (::fstat(m_descriptor, &status) != 0)
        return true;
    return QVUploadJournal::Stamp::of(status) != m_stamp;
}

QString QVUploadSource::digest() const
{
    return QString::fromLatin1(m_hash.result().toHex());
}
