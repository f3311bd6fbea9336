#pragma once

#include "core/sync/QVSyncJob.h"

#include <optional>

// Renames or moves an item on the server (both paths remote). A destination
// of the source's time means the rename was done, once the server no longer
// holds the source; when it is a file of the source's size too, the source
// still there beside it (the destination went up as a new file meanwhile)
// goes to the trash, unless the two digests differ. Another item there is a
// conflict the operation resolves first, and so is one the server refuses the
// move for because the other computer took the name since this one last
// heard; a file there that holds the source's very content (this computer's
// own, sent as a new file while the rename waited) only sends the source to
// the trash. A source no longer on the server
// (the other computer renamed or deleted it first) fails with
// kQVSyncOperationErrorSourceGone, for the owner to send the destination
// another way.
class QVRenameJob : public QVSyncJob {
public:
    using QVSyncJob::QVSyncJob;

    void performRename();

private:
    void renameBlock();
    void failSourceGone();
    // The configured answer to a destination that is taken; false when the
    // operation ended (cancelled).
    bool resolveTakenDestination();
    // Whether the server holds the path now; nothing when it could not tell.
    std::optional<bool> isOnServer(const QString& remotePath) const;
    // The same item at both ends: the rename's work is done (a file's source goes to the trash).
    bool finishOnIdenticalDestination(const QVariantMap& source, const QVariantMap& destination);
    // Whether the server's files at both paths hold one content (by digest);
    // nothing when it could not tell.
    std::optional<bool> holdsSameContent() const;
    // The destination holds the source's content already: the source goes.
    void trashSource();
    // Brings the trashed source back when its contents are no longer the destination's.
    void putBackWhenChangedMeanwhile(const QString& trashed);
};
