#pragma once

#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QVSyncOperation;

// What a race with the other computer left undone here is done another way.
//
// A local rename whose source the server no longer has (the other computer
// renamed, moved or deleted it first) is never dropped:
// - when a folder above the source moved on the server, the rename goes again
//   inside the folder's new place (a file renamed in a folder the other
//   computer renamed keeps both changes), and so it does when this computer's
//   rename of a folder above went to another name than asked (the asked one
//   was taken meanwhile, and both were kept);
// - otherwise (the item itself was renamed or deleted there) the local item
//   goes up under its new name as a new item, deleting nothing: both names
//   stay, and a rename beats a delete as an edit does. The records of its
//   last transfers follow it to the new name, so that what is still as it
//   last came down is not sent over the other computer's edit of it (both
//   computers renamed it alike, and the other one changed it since).
//
// A local delete that spared what the other computer changed or put in the
// item meanwhile (kQVOperationOptionKnownItems) brings the spared items back
// here: an edit, a move or an addition beats a delete.
//
// A delete of an item alone (kQVOperationOptionItemAlone) follows the item
// when the other computer moved a folder above it about the same time: a
// delete that found the item gone goes again at its new place once the move
// is known here, and so does one that went through just before the move
// (the other computer sends what it holds of the folder again after its
// rename). The delete takes only the version this computer knew, and only
// for kFollowDeletesFor. The items of a folder removed here as a whole stay
// with the folder's rename, and so does an item renamed itself (a rename
// beats a delete). A delete that found its item gone below a folder this
// computer renamed itself (its removal found no folder to count it alone)
// follows as one of an item alone when the server moved the folder to the
// same new name: both computers renamed the folder alike, and only this one
// removed the item (a rename inside the folder that the folder's rename
// overtook sends its source's delete). So does a delete of an item alone
// made below the new name of such a folder (removed after this computer's
// rename, which then found its source gone): it goes again once the
// server's move brings the item there, or at once when the move came in
// before the delete's failure was told.
//
// A download whose item is gone because a folder above it moved (a rename
// made here that waited for the server goes before the other computer's
// additions under the old name) comes from the folder's new place, and one
// below a folder this computer is renaming right then comes from there once
// the rename has ended (it may keep both under another name than asked). An upload
// whose item is gone because this computer's rename of a folder above went to
// another name than asked goes up from the folder's new place: the item went
// along, and a pass of that folder compares it by size and time only.
//
// An upload of an edit whose file went from the server meanwhile
// (kQVSyncOperationErrorDestinationGone) follows the file: once the move that
// took it (or a folder above it) is made here, the edited file goes up from
// its new place, for kFollowDeletesFor. A delete of the file finds the edit
// by itself (an edit beats a delete).
//
// The server's moves come from the change list and from this computer's own
// renames as they succeed. Thread-safe.
class RaceRecovery {
public:
    // Enough for the moves of the change lists that can reach a waiting rename.
    static constexpr std::size_t kRememberedMoves = 512;
    // How long a delete made here follows its item: the other computer's move
    // comes through the change list within this, an unrelated one later.
    static constexpr std::chrono::minutes kFollowDeletesFor{5};
    // The option that marks a delete sent again at the place a folder's move
    // took its item to. One that finds nothing there follows no further: the
    // other computer removed the item itself, or never sent it again there,
    // and what later comes to that place is another item.
    static inline const QString kFollowedDeleteOption = QStringLiteral("followedDelete");

    struct Dependencies {
        std::function<std::optional<QString>(const QString& remotePath)> localPathOf;
        // Whether the remote snapshot holds the path.
        std::function<bool(const QString& remotePath)> isKnownRemotely;
        std::function<void(const std::shared_ptr<QVSyncOperation>& operation)> schedule;
        // Whether a local file changed since its last transfer (an edit not sent yet).
        std::function<bool(const QString& localPath)> editedHere;
        // The clock of kFollowDeletesFor; the steady clock when none.
        std::function<std::chrono::steady_clock::time_point()> now;
        // The records of the last transfers of a local item (and of what it
        // holds) follow it to its new local path.
        std::function<void(const QString& localFrom, const QString& localTo)> movedHere;
        // Schedules work that goes instead of a failed operation: what waited
        // for the failed one waits for it (schedule when none).
        std::function<void(const std::shared_ptr<QVSyncOperation>& operation, const QVSyncOperation& failed)>
            scheduleInsteadOf;
        // Whether the server's file, as the remote snapshot holds it, is
        // another version than the local file's last transfer.
        std::function<bool(const QString& localPath, const QString& remotePath)> changedOnServer;
    };

    explicit RaceRecovery(Dependencies dependencies);

    // An item moved or renamed on the server, as the change list tells.
    void serverMoved(const QString& from, const QString& to);
    // This computer's rename of an item starts on its way to the server.
    void renamingHere(const QString& from, const QString& to);
    // The remote path after this computer's own renames of the folders above
    // it, whether the server made them or not: where the item is here.
    QString placeHere(const QString& remotePath) const;
    // The new names of this computer's renames that the server has not made
    // (yet), at or below the remote path.
    QStringList renamedHereInto(const QString& remotePath) const;
    // Whether the remote path is below the old name of this computer's rename
    // that the change list has not told of yet: what the list tells of the
    // path till then happened in the renamed folder, even where a folder of
    // the old name is here again.
    bool isBelowARenameNotListedYet(const QString& remotePath) const;
    // Whether this computer's rename of the remote path has started and not ended yet.
    bool isRenamingHere(const QString& remotePath) const;
    // An item was made on the server, as the change list tells: a move whose
    // old place it takes again no longer leads anything below that place to
    // the move's new one, nor does this computer's own rename that the move
    // was (a folder renamed and then made again under its old name is
    // another folder).
    void serverMade(const QString& remotePath);
    // This computer's rename went through on the server. The server moved
    // what it had: a file's edit not sent yet, or a folder's items added
    // here under the old name and not sent yet (their own events found them
    // gone), go up from the new one. A file the other computer changed
    // before the rename, whose change the list told while the rename waited,
    // comes down under the new name: the change was read for the old name,
    // which this computer's file had left (or another file took here). A rename that went to another name than
    // asked (the asked one was taken meanwhile, and both were kept) takes the
    // deletes made here below the asked name along: they meant the renamed
    // item's, which the server holds under the new name.
    void renamedHere(const QString& from, const QString& to);
    // After a failed operation: true when it was a rename that lost its
    // source, a delete that spared items or a download whose item moved with
    // its folder, and goes another way now.
    bool recover(const QVSyncOperation& operation);
    // A delete made here went through on the server.
    void deletedHere(const QString& remotePath, const QVariantMap& options);
    // The delete of a remote path (with its options) whose item was gone, at
    // the item's new place now or once the move that took it is known.
    void followDelete(const QString& remotePath, const QVariantMap& options);
    // A download whose item is gone, from the place a move of a folder above
    // it took it to, or once this computer's rename of a folder above, still
    // under way, has ended; false when neither is known.
    bool downloadFromNewPlace(const QVSyncOperation& operation);
    // An upload whose local item is gone because a folder above it moved
    // here goes up from the item's place there: this computer's rename of the
    // folder went to another name than asked (the asked one was taken
    // meanwhile, both were kept, and the folder took that name here too), or
    // the other computer's rename came here through the change list while
    // the upload waited. False when it did not go so.
    bool uploadFromNewPlace(const QVSyncOperation& operation);
    // The rename from one remote path to another, whose source is gone,
    // another way; a rename sent again goes instead of `failed` (the failed
    // rename, when known): what waited for that one waits for it.
    void sendAnotherWay(const QString& from, const QString& to, qint32 conflictMode,
                        const QVSyncOperation* failed = nullptr);

    // The remote path after the server's moves of the folders above it.
    QString followed(const QString& remotePath) const;
    // An upload of an edit found its file gone from the remote path: sent
    // from the file's new place when the move is made here already, else
    // left for takeEditsAwaitingMove.
    void awaitMove(const QString& remotePath);
    // The remote paths of edits waiting for a move of the item or a folder
    // above it (at or below `from`), which the caller sends from their new
    // place once it has made the move here; each is handed out once.
    QStringList takeEditsAwaitingMove(const QString& from);

private:
    struct FollowedDelete {
        QString path;
        QVariantMap options;
        std::chrono::steady_clock::time_point at;
    };

    // A move on the server: the list's, or this computer's own rename (`madeHere`) as it went through.
    void recordMove(const QString& from, const QString& to, bool madeHere);
    // The rename from `from` went to `to` instead of the name asked: deletes
    // remembered below the asked name go again below `to`.
    void followKeptBoth(const QString& from, const QString& to);
    // The remote path after the kept-both renames of the folders above it.
    QString afterKeptBoth(const QString& remotePath) const;
    // Whether a delete follows its item into a folder's new place: an item
    // alone, or one below a folder renamed here as the server moved it. With
    // m_mutex held.
    bool followsItsItem(const QString& remotePath, const QVariantMap& options) const;
    bool isBelowARenameHere(const QString& remotePath) const;
    // Whether the remote path is below the new name of a rename made here
    // that the change list told of as the server's own move too (both
    // computers renamed the folder alike).
    bool isBelowAnAlikeRenameListed(const QString& remotePath) const;
    void remember(const QString& remotePath, const QVariantMap& options);
    // The download from the place the known moves took its item to; false when the server holds nothing there.
    bool fetchFromNewPlace(const QVSyncOperation& operation);
    bool awaitRenameUnderWay(const QVSyncOperation& operation);
    // This computer's rename from the path ended: the downloads that waited for it come from their new place.
    void fetchDownloadsAwaiting(const QString& renamedFrom);
    void endRenameUnderWay(const QString& from);
    std::chrono::steady_clock::time_point now() const;
    void deleteAgain(const QString& remotePath, const QVariantMap& options);
    void renameAgain(const QString& from, const QString& to, qint32 conflictMode, const QVSyncOperation* failed);
    void uploadInstead(const QString& from, const QString& remotePath);
    // Whether the cached tree holds the remote path.
    bool isKnownRemotely(const QString& remotePath) const;
    // Whether the remote path's local item is here.
    bool isHere(const QString& remotePath) const;
    void fetchChangeReadBeforeRename(const QString& remotePath, const QString& localPath);
    // Sends the local item at the remote path, deleting nothing; `freshListing`:
    // compared with the server's own tree, not the cached one;
    // `editsKeepingTime`: a folder's files that kept their size and time are
    // compared by contents too.
    void upload(const QString& localPath, const QString& remotePath, bool freshListing = true,
                bool editsKeepingTime = false);
    void bringBackSpared(const QString& remotePath);

    Dependencies m_dependencies;
    mutable QMutex m_mutex;
    std::deque<QPair<QString, QString>> m_moves;   // oldest first, guarded by m_mutex
    std::deque<QPair<QString, QString>> m_renamesHere;   // oldest first, guarded by m_mutex
    std::deque<QPair<QString, QString>> m_listedMoves;   // those of m_moves the change list told of, guarded by m_mutex
    std::deque<QPair<QString, QString>> m_keptBoth;  // renames here: asked name, name made; guarded by m_mutex
    std::deque<FollowedDelete> m_deletesToFollow;  // oldest first, guarded by m_mutex
    struct AwaitingEdit {
        QString path;
        std::chrono::steady_clock::time_point at;
    };
    std::deque<AwaitingEdit> m_editsAwaitingMove;  // oldest first, guarded by m_mutex
    std::deque<QString> m_renamesUnderWay;  // the old names of renames here not ended yet, guarded by m_mutex
    std::deque<QString> m_renamesNotListed;  // the old names of renames here the list has not told of, guarded by m_mutex
    struct AwaitingDownload {
        std::shared_ptr<QVSyncOperation> operation;
        QString renameFrom;
        std::chrono::steady_clock::time_point at;
    };
    std::deque<AwaitingDownload> m_downloadsAwaitingRename;  // oldest first, guarded by m_mutex
};
