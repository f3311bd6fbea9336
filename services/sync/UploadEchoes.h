#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

#include <optional>

// The uploads this computer sends, each until the server's change list tells
// of it. The list reports this computer's own uploads as it reports every
// other change; a download of such an entry only compares the file here with
// the one it was made from (with a digest asked of the server for each file),
// and while a folder's upload runs those downloads pile up in the engine's
// queue behind it, each new one checked against all the others.
//
// An upload is noted before its first byte goes out, with the size and the
// modification time it sends, so its entry can never come before the note.
// The first entry of the list that names the path afterwards takes the note
// away, whatever it is: a note never stays to meet a later change of another
// computer. An upload that ended without sending the file lets go of its
// note. Thread-safe.
class UploadEchoes {
public:
    struct Sent {
        qint64 size = 0;
        qint64 modificationSeconds = 0; // the whole seconds of the time sent
    };

    void sending(const QString& remotePath, const Sent& sent);
    // The upload of the path ended without sending the file.
    void unsent(const QString& remotePath);
    // Whether the path has a note, which stays.
    bool holds(const QString& remotePath) const;
    // The note of the path, taken away; nothing when the path has none.
    std::optional<Sent> take(const QString& remotePath);

private:
    mutable QMutex m_mutex;
    QHash<QString, Sent> m_sent; // guarded by m_mutex
};
