/*
 * Sorts the items missing on this computer into those deleted here and those still to fetch. The
 * pass walks the change list once, looks each path up in the server's tree and compares the file
 * times there with the stored transfer records. Items judged gone leave the list and come back as
 * deletes carrying what was known of them; the rest stay for download.
 */
#include "core/sync/QVDeletesMadeHere.h"

#include "core/snapshot/DirSnapshot.h"
#include "core/sync/QVDeleteJob.h"
#include "core/sync/QVSnapshotAccess.h"
#include "core/util/StringAdditions.h"

#include <QSet>

namespace {

// A root with a relative path ("/a") appended.
QString joined(const QString& root, const QString& relative)
{
    // The relative path brings its own leading slash, so "/data/" and "/a" give "/data/a", not
    // "/data//a".
    if (root.isEmpty() || root == QLatin1String("/"))
        return relative;
    return root.endsWith(QLatin1Char('/')) ? root + relative.mid(1) : root + relative;
}

QString childOf(const QString& relative, const DSNode* child)
{
    return relative + QLatin1Char('/') + QString::fromUtf8(child->name().data(), qsizetype(child->name().size()));
}

} // namespace

// The tree and the records are held by reference and must outlive this object.
QVDeletesMadeHere::QVDeletesMadeHere(const DirSnapshot& serverPart, QString localRoot, QString remoteRoot,
                                     QVSnapshotAccess& records)
    : m_serverPart(serverPart), m_localRoot(std::move(localRoot)), m_remoteRoot(std::move(remoteRoot)),
      m_records(records)
{
}

std::vector<QVDeletesMadeHere::Delete> QVDeletesMadeHere::take(DirSnapshotChangeList* missingHere)
{
    std::vector<Delete> deletes;
    QStringList goneFolders;
    // Folders this computer lacks: an item below one went with its folder.
    QSet<QString> missingFolders;
    // The predicate carries state from item to item, so it relies on a front-to-back walk with
    // folders before their contents.
    missingHere->removeIf([&](const DirSnapshotChangeList::Item& item) {
        // A folder's items follow it in the list.
        if (!goneFolders.isEmpty() && isChildOfPath(item.path, goneFolders.last()))
            return true;
        const DSNode* node = m_serverPart.nodeAtFullpath(item.path);
        if (node && node->isDirectory())
            missingFolders.insert(item.path);
        // A folder that stays does not settle its contents: they are judged one by one as the walk
        // reaches them.
        if (!node || verdictOf(*node, item.path) != Verdict::Gone)
            return false;
        if (node->isDirectory())
            goneFolders << item.path;
        deletes.push_back(deleteOf(item.path, node->isDirectory()));
        // The parent of "/a/b" is "/a"; for "/b" it is empty, which is never in the set, so the
        // item counts as alone.
        deletes.back().itemAlone = !missingFolders.contains(item.path.section(QLatin1Char('/'), 0, -2));
        return true;
    });
    return deletes;
}

QVDeletesMadeHere::Verdict QVDeletesMadeHere::verdictOf(const DSNode& node, const QString& relative)
{
    if (!node.isDirectory())
        return fileWentHere(node, relative) ? Verdict::Gone : Verdict::Kept;
    // A record of the folder itself is enough, so a recorded empty folder counts as gone.
    Verdict verdict = m_records.mtimeOfFile(joined(m_localRoot, relative)) != 0 ? Verdict::Gone : Verdict::Unknown;
    for (const DSNode* child : node.children()) {
        const Verdict below = verdictOf(*child, childOf(relative, child));
        // One kept file decides for the whole folder, while an unknown subfolder leaves the
        // verdict as it was.
        if (below == Verdict::Kept)
            return Verdict::Kept;
        if (below == Verdict::Gone)
            verdict = Verdict::Gone;
    }
    return verdict;
}

bool QVDeletesMadeHere::fileWentHere(const DSNode& file, const QString& relative)
{
    const qint64 transferred = qint64(m_records.mtimeOfFile(joined(m_localRoot, relative)));
    // Zero means no record, so a server time of 0 must not match it.
    return transferred != 0 && transferred == file.mtime;
}

QVDeletesMadeHere::Delete QVDeletesMadeHere::deleteOf(const QString& relative, bool folder)
{
    QVariantMap known = QVDeleteJob::knownItemsAt(m_serverPart, relative);
    const QString localPath = joined(m_localRoot, relative);
    if (folder)
        QVDeleteJob::noteTransferredVersionsBelow(&known, localPath, m_records);
    else
        QVDeleteJob::noteTransferredVersion(&known, qint64(m_records.mtimeOfFile(localPath)),
                                            m_records.digestOfFile(localPath));
    return {joined(m_remoteRoot, relative), known};
}
