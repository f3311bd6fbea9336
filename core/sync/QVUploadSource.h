#pragma once

#include "core/sync/QVUploadJournal.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <future>
#include <optional>

// The bytes of one local file as an upload sends them: chunk by chunk, read
// straight from the file (no private copy), with the next chunk read ahead
// on a helper thread while the current one is on the wire, and a running
// SHA-1 of every byte handed out (also computed off the sending thread), so
// that after the last chunk the uploader knows the digest of exactly what it
// sent.
//
// A file that changes while it is read (its size, modification time or change
// time moves, or it ends early) is reported by changed(); the uploader then drops what
// it sent and starts over from a private copy. Used by one thread at a time.
class QVUploadSource {
public:
    QVUploadSource(const QString& path, qint64 chunkSize);
    ~QVUploadSource();
    QVUploadSource(const QVUploadSource&) = delete;
    QVUploadSource& operator=(const QVUploadSource&) = delete;

    // Opens the file and notes its size, times and inode.
    bool open();
    qint64 size() const { return m_stamp.size; }
    // What identifies the file's contents as noted at open().
    const QVUploadJournal::Stamp& stamp() const { return m_stamp; }

    // Starts over at the offset: the bytes before it are read into the
    // digest only (an upload that resumes where the server's copy ends).
    bool startAt(qint64 offset);
    // The next chunk (empty once the file is sent); nothing on a read error.
    std::optional<QByteArray> nextChunk();
    // The read position after the last chunk handed out.
    qint64 position() const { return m_position; }
    // True once the file is seen to differ from what open() noted.
    bool changed();
    // Hex SHA-1 of the bytes handed out so far; asked once the last chunk is out.
    QString digest() const;

private:
    struct Block {
        QByteArray data;
        bool failed = false;
    };

    Block readAt(qint64 offset, qint64 length);
    void readAhead();
    bool hashPrefix(qint64 length);

    QString m_path;
    qint64 m_chunkSize;
    int m_descriptor = -1;
    QVUploadJournal::Stamp m_stamp;
    qint64 m_position = 0;      // after the last chunk handed out
    qint64 m_nextOffset = 0;    // where the read ahead starts
    bool m_shortRead = false;
    QCryptographicHash m_hash{QCryptographicHash::Sha1};
    std::future<Block> m_ahead;
};
