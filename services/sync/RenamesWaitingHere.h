#pragma once

#include <QPair>
#include <QString>

#include <memory>
#include <vector>

class QVSyncOperation;

// This computer's renames that wait in the engine's queue and have not
// started yet (one waits for a delete below the renamed folder, say). The
// folder is under its new name here already, while the server still holds
// it under the old one; the race recovery hears of a rename only as it
// starts. What the change list tells of below the old name meanwhile
// happened in the folder renamed here, even where another folder has taken
// the old name here since.
class RenamesWaitingHere {
public:
    RenamesWaitingHere() = default;
    // The waiting renames among the engine's pending operations, in queue order.
    explicit RenamesWaitingHere(const std::vector<std::shared_ptr<QVSyncOperation>>& pending);

    // The remote path after the waiting renames of the folders above it.
    QString placeAfter(const QString& remotePath) const;
    // Whether a waiting rename's old name is a folder above the remote path.
    bool holdsAFolderAbove(const QString& remotePath) const;

private:
    std::vector<QPair<QString, QString>> m_renames; // old and new remote path, queue order
};
