#pragma once

#include <QString>

#include <optional>

// How far the upload of one remote path got, kept in the user's private
// temporary folder from before its first chunk goes out until the server
// has the whole file. A service killed in the middle of an upload, once
// started again, goes on under the same upload identifier: from the bytes
// the server already acknowledged instead of from the first byte, and a last
// chunk that the killed process had sent (and the server may still be
// committing) is answered with the version it made instead of making a
// second one. The record counts only for the same local file with the same
// size and modification time. The server accepts a chunk at any offset up to
// what it received, so an acknowledged offset is always a safe place to go
// on from.
class QVUploadJournal {
public:
    struct Entry {
        qint64 offset = 0;  // acknowledged bytes; 0 when none were
        QString uploadId;   // empty in records of builds that sent none
    };

    explicit QVUploadJournal(const QString& remotePath);

    // The record of an earlier try for this local file, if any.
    std::optional<Entry> entryFor(const QString& localPath, qint64 size, qint64 modificationTime) const;
    void record(const QString& localPath, qint64 size, qint64 modificationTime, const Entry& entry);
    void clear();
    // Whether an earlier try left a record, for whatever local file.
    bool hasRecord() const;

    // The folder holding the records.
    static QString folder();

private:
    QString m_remotePath;
    QString m_recordPath;
};
