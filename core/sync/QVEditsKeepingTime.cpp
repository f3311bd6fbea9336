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
        QV_LOG("%s has the server's size and time but other contents than its last transfer: it goes up",
               qPrintable(suspect.path));
        edited.append(relativeOf(suspect.path), QFileInfo(suspect.path).size(), DSNodeTypeFile);
    }
    return edited;
}

// A file the comparison did not list has the server's size and time. It is
// suspect when its stamp is not the one stored with its digest: either it
// still has the time of its last transfer, or the server's copy changed in
// the same second as this one (the other computer's edit, made beside the
// one here). Only the stamps are looked at here, while the records are read.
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
        if (stamp && stamp != record.stamp)
            found.push_back({record.path, record.digest});
    });
    return found;
}

QString QVEditsKeepingTime::relativeOf(const QString& localPath) const
{
    return localPath.mid(m_localRoot.endsWith(u'/') ? m_localRoot.size() - 1 : m_localRoot.size());
}
