#include "core/sync/QVEditsKeepingTime.h"

#include "core/snapshot/DSNode.h"
#include "core/snapshot/DirSnapshotChanges.h"
#include "core/sync/QVSnapshotAccess.h"
#include "core/util/FileStamp.h"
#include "platform/log/Log.h"

#include <QFileInfo>
#include <QSet>

namespace {

void addPaths(const DirSnapshotChangeList& list, QSet<QString>* paths)
{
    for (std::size_t index = 0; index < list.size(); ++index)
        paths->insert(list.pathAt(index));
}

} // namespace

QVEditsKeepingTime::QVEditsKeepingTime(QString localRoot, QVSnapshotAccess& records, LeftOut leftOut)
    : m_localRoot(std::move(localRoot)), m_records(records), m_leftOut(std::move(leftOut))
{
}

DirSnapshotChangeList QVEditsKeepingTime::find(const DirSnapshotChanges& changes)
{
    DirSnapshotChangeList edited;
    for (const Suspect& suspect : suspects(changes)) {
        if (m_leftOut && m_leftOut(suspect.path))
            continue;
        const StampedDigest now = StampedDigest::of(suspect.path);
        if (now.digest.isEmpty())
            continue;
        if (now.digest.compare(suspect.digest, Qt::CaseInsensitive) == 0) {
            if (now.stamp)
                m_records.setStampOfFile(suspect.path, *now.stamp);
            continue;
        }
        QV_LOG("%s has the size and time of its last transfer but other contents: it goes up", qPrintable(suspect.path));
        edited.append(relativeOf(suspect.path), QFileInfo(suspect.path).size(), DSNodeTypeFile);
    }
    return edited;
}

// A file is suspect when it still has the time of its last transfer (any
// other time makes it a change the comparison lists, or one it leaves to
// the server's side) and another stamp than the one stored with its digest.
// Only the stamps are looked at here, while the records are read.
std::vector<QVEditsKeepingTime::Suspect> QVEditsKeepingTime::suspects(const DirSnapshotChanges& changes)
{
    QSet<QString> listed;
    addPaths(changes.added, &listed);
    addPaths(changes.modified, &listed);
    std::vector<Suspect> found;
    m_records.forEachTransferRecordAtOrBelow(m_localRoot, [&](const QVTransferRecord& record) {
        if (record.digest.isEmpty() || listed.contains(relativeOf(record.path)))
            return;
        const std::optional<FileStamp> stamp = FileStamp::of(record.path);
        if (!stamp || stamp == record.stamp)
            return;
        const QFileInfo file(record.path);
        if (double(file.lastModified().toSecsSinceEpoch()) == record.mtime)
            found.push_back({record.path, record.digest});
    });
    return found;
}

QString QVEditsKeepingTime::relativeOf(const QString& localPath) const
{
    return localPath.mid(m_localRoot.endsWith(u'/') ? m_localRoot.size() - 1 : m_localRoot.size());
}
