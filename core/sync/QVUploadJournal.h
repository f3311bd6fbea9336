#pragma once

#include <QString>

#include <optional>

// How far the upload of one remote path got, kept in the user's private
// temporary folder while a multi-chunk upload runs. A service killed in the
// middle of a large file resumes, once started again, from the bytes the
// server already acknowledged instead of from the first byte; the record
// counts only for the same local file with the same size and modification
// time. The server accepts a chunk at any offset up to what it received, so
// an acknowledged offset is always a safe place to go on from.
class QVUploadJournal {
public:
    explicit QVUploadJournal(const QString& remotePath);

    // The acknowledged offset recorded for this local file, if any.
    std::optional<qint64> resumableOffset(const QString& localPath, qint64 size, qint64 modificationTime) const;
    void record(const QString& localPath, qint64 size, qint64 modificationTime, qint64 offset);
    void clear();

    // The folder holding the records.
    static QString folder();

private:
    QString m_remotePath;
    QString m_recordPath;
};
