/*
 * Collects the unstarted upload renames from the pending operations once, in the constructor, and
 * then maps remote paths through that fixed list or tests them against it.
 */
#include "services/sync/RenamesWaitingHere.h"

#include "core/sync/QVSyncOperation.h"
#include "platform/paths/PathContainment.h"

#include <algorithm>

using platform::paths::isStrictlyBelow;

RenamesWaitingHere::RenamesWaitingHere(const std::vector<std::shared_ptr<QVSyncOperation>>& pending)
{
    for (const std::shared_ptr<QVSyncOperation>& operation : pending) {
        const bool waitingRename = operation && operation->type() == QVSyncOperation::kTypeRename
            && operation->direction() == QVSyncOperation::kDirectionUpload && !operation->isExecuting()
            && !operation->isFinished() && !operation->path().isEmpty() && !operation->additionalPath().isEmpty();
        if (waitingRename)
            m_renames.emplace_back(operation->path(), operation->additionalPath());
    }
}

QString RenamesWaitingHere::placeAfter(const QString& remotePath) const
{
    QString path = remotePath;
    for (const auto& [from, to] : m_renames) {
        // Each rename works on the result of those before it, so queue order matters: with "/A" to
        // "/B" and then "/B/c" to "/B/d", "/A/c/x" becomes "/B/c/x" and then "/B/d/x".
        if (isStrictlyBelow(path, from))
            path = to + path.mid(from.size());
    }
    return path;
}

bool RenamesWaitingHere::holdsAFolderAbove(const QString& remotePath) const
{
    return std::any_of(m_renames.begin(), m_renames.end(),
                       [&](const QPair<QString, QString>& rename) { return isStrictlyBelow(remotePath, rename.first); });
}
