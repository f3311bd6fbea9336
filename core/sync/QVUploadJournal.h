#pragma once

#include <QString>

#include <functional>
#include <optional>

struct stat;

// How far the upload of one remote path got, kept in the user's private
// temporary folder from before its first chunk goes out until the server
// has the whole file. A service killed in the middle of an upload, once
// started again, goes on under the same upload identifier: from the bytes
// the server already acknowledged instead of from the first byte, and a last
// chunk that the killed process had sent (and the server may still be
// committing) is answered with the version it made instead of making a
// second one. The record counts only for the same local file, unchanged: the
// same inode, size, modification time and change time, so a file rewritten in
// place with its old size and time put back starts over instead of joining
// its new tail to the old head. The server accepts a chunk at any offset up
// to what it received, so an acknowledged offset of the same content is
// always a safe place to go on from. Records are the user's alone (0600);
// those that can never be used again go (removeStaleRecords). The backup and
// the sync service keep theirs apart: each drops only what it sent itself,
// through its own connection, and one service's start never takes away the
// record of an upload the other is about to go on with.
class QVUploadJournal {
public:
    enum class Service { Backup, Sync };
    struct Entry {
        qint64 offset = 0;  // acknowledged bytes; 0 when none were
        QString uploadId;   // empty in records of builds that sent none
    };
    // What identifies a local file's contents, times in nanoseconds since 1970.
    struct Stamp {
        qint64 size = 0;
        qint64 modificationTime = 0;
        quint64 inode = 0;
        qint64 changeTime = 0;
        bool operator==(const Stamp&) const = default;
        // The change time moves with every write and cannot be set back the
        // way a modification time can (cp -p, rsync -t, tar -x).
        static Stamp of(const struct stat& status);
    };

    QVUploadJournal(const QString& remotePath, Service service);

    // The stamp of the local file now; nothing when it cannot be read.
    static std::optional<Stamp> stampOf(const QString& localPath);

    // The record of an earlier try for this local file, if any.
    std::optional<Entry> entryFor(const QString& localPath, const Stamp& stamp) const;
    void record(const QString& localPath, const Stamp& stamp, const Entry& entry);
    void clear();
    // Whether an earlier try left a record, for whatever local file.
    bool hasRecord() const;

    // The folder holding the service's records.
    static QString folder(Service service);
    // Removes the service's records whose local file is gone or changed: none
    // of them can be gone on from, so what the server received of each is
    // dropped too (`dropPartUpload` with the record's remote path).
    static void removeStaleRecords(Service service,
                                   const std::function<void(const QString& remotePath)>& dropPartUpload);

private:
    QString m_remotePath;
    QString m_folder;
    QString m_recordPath;
};
