#pragma once

#include "core/snapshot/DirSnapshotChangeList.h"

#include <QString>

#include <functional>

class QVSnapshotAccess;
class DirSnapshotChanges;

// Tells, among the files a pass finds unchanged (the same size and time
// here and on the server), those edited here since their last transfer in a
// way that kept both: a copy that keeps the time (cp -p), a write followed
// by putting the old time back, made while the service watched or while it
// was stopped; or edited here in the same second as the other computer's
// edit of the same size reached the server. Only the contents tell such an
// edit: the digest stored at the last transfer (the upload then compares
// with the server's). Reading every file would cost too much in a folder of a
// million files, so a file is read only when its stamp (change time and
// inode) is not the one stored with that digest; a file read and found as
// stored gets its stamp stored now, and is not read again.
class QVEditsKeepingTime {
public:
    // Whether a local path is left out of the pass (an exclusion).
    using LeftOut = std::function<bool(const QString& localPath)>;

    QVEditsKeepingTime(QString localRoot, QVSnapshotAccess& records, LeftOut leftOut);

    // The files edited that way, as the pass lists changes (paths relative to
    // the local root); the files `changes` holds already are left to it.
    DirSnapshotChangeList find(const DirSnapshotChanges& changes);

private:
    struct Suspect {
        QString path;
        QString digest;
    };

    std::vector<Suspect> suspects(const DirSnapshotChanges& changes);
    QString relativeOf(const QString& localPath) const;

    QString m_localRoot;
    QVSnapshotAccess& m_records;
    LeftOut m_leftOut;
};
