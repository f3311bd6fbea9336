#pragma once

#include "services/sync/UploadEchoes.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QVSyncOperation;

namespace platform {
class OwnWriteMarks;
}

// Brings the server's change list down to the local sync folders: deletions
// go to the user's Trash, renames and moves are made locally, new folders are
// made at once, and new or changed files are downloaded through the engine.
//
// Everything from the server is treated as outside input:
// - a remote path is taken only when it is absolute and none of its
//   components is empty, ".", "..", "~" or holds a NUL;
// - a local change is made only when the nearest existing folder above the
//   item, with its links resolved, lies below the item's sync folder, so no
//   link leads a write out of it (and the sync folder itself is never moved
//   or trashed);
// - "/Trash" and every folder test compare whole components.
//
// A move or rename is a local rename when both ends lie in sync folders; a
// move out of the remote trash (a restore), or into a sync folder from
// outside, downloads to the new place; a move into the trash or out of every
// sync folder moves the local copy to the Trash. A file that is here already
// as the server has it (the list reports this computer's own uploads too) is
// left alone by its download, which compares sizes, times and, when those
// agree, digests (a copy that kept size and time is still new); the entry of
// an upload this computer made itself (the file of the size and second it
// sent, UploadEchoes) is not downloaded at all while the file is here. A new
// version of a file that is no longer here (deleted or renamed on this
// computer) brings nothing back, but for one below a folder this computer
// renamed, which comes down below the folder's new name. Failures are logged
// and the next entry is applied.
//
// An edit wins over a delete: when the server deletes (or trashes) an item
// holding files edited here and not sent yet, or made here and never sent
// (the other computer's delete cannot have meant them), those files stay and
// go up again; only what is as the last transfer left it goes to the Trash. A
// rename wins as well: an item deleted on the server under the name it had
// before this computer renamed it (or its folder) stays under its new name
// and goes up again, and so does an item renamed or moved here into a
// folder the server deletes (or inside it), whole, while the server has not
// made its rename.
//
// The list tells of this computer's own changes too, and of changes made
// after it: an item removed by an entry is kept here when the server's tree,
// with the whole list applied, holds it at that place again (the other
// computer's addition a delete from here spared and that came back here
// since, or an item made again there). Only what the server no longer holds
// goes; a later entry brings what it holds now. An edit whose upload found
// its file gone meanwhile (in the server's trash for the other computer's
// delete, which then put it back) goes up once the list tells of its return.
// A folder put back where a folder of its name is here already comes down,
// compared with the server's tree of it: what the other computer put in it
// is there too.
//
// A move whose old place is still here and whose new place is here already
// (the old place was filled again meanwhile, by a download or by the user),
// or whose old place the server holds again with the whole list applied (an
// edit from here went up under the old name after the other computer's
// rename, as a new item): what is below the old place as the last transfer
// left it and no longer on the server there goes; what is new or edited here
// stays and goes up from the old place; the new place comes down as the
// server has it. So the edit and the rename both stay.
//
// A move of an item whose folder this computer renamed itself (its rename
// sent or being sent, whatever the server made of it) is made below the
// folder's new name here. The other computer's move of a folder onto one of
// that name here (both renamed it alike, and this computer's rename found
// its source gone and sent its folder as a new item) brings down what the
// server's tree of the folder holds beyond this one's.
class RemoteChangeApplier {
public:
    struct Dependencies {
        // The local path of a remote path; nothing outside every sync folder.
        std::function<std::optional<QString>(const QString& remotePath)> localPathOf;
        // The local folder of the sync folder that holds a local path.
        std::function<std::optional<QString>(const QString& localPath)> localRootOf;
        std::function<bool(const QString& remotePath)> isExcluded;
        std::function<void(const std::shared_ptr<QVSyncOperation>& operation)> schedule;
        std::function<bool(const QString& localPath)> moveToTrash;
        // The engine's marks of its own changes: the renames, folders and
        // removals made here are the engine's, not the user's (not owned).
        platform::OwnWriteMarks* ownWrites = nullptr;
        // The new names (remote paths) of this computer's renames that the
        // server has not made, at or below the path.
        std::function<QStringList(const QString& remotePath)> renamedHereInto;
        // Whether a local file is exactly as the last transfer left it; one
        // that is not was edited here, or made here, and is not sent yet.
        std::function<bool(const QString& localPath)> asTransferred;
        // The engine's table of modification times follows the local renames
        // and removals made here.
        std::function<void(const QString& from, const QString& to)> movedHere;
        std::function<void(const QString& localPath)> removedHere;
        // The remote paths of edits made here that wait for the server's move
        // of their file or a folder above it (at or below the path), each
        // handed out once.
        std::function<QStringList(const QString& from)> editsAwaitingMove;
        // A folder or file was made on the server (a place a move emptied may be taken again).
        std::function<void(const QString& remotePath)> madeOnServer;
        // Every move or rename of the list, as the server made it (remote paths).
        std::function<void(const QString& from, const QString& to)> movedOnServer;
        // Where a remote path is now after the moves of the folders above it
        // (this computer's renames among them).
        std::function<QString(const QString& remotePath)> followedPath;
        // Where a remote path's item is here after this computer's own renames
        // of the folders above it, done on the server or not.
        std::function<QString(const QString& remotePath)> placeHere;
        // Whether the list has not told yet of this computer's rename of a
        // folder above the remote path (RaceRecovery::isBelowARenameNotListedYet).
        std::function<bool(const QString& remotePath)> renameHereNotListed;
        // Whether the server's tree, as the whole list left it, holds the remote path.
        std::function<bool(const QString& remotePath)> heldOnServer;
        // Whether the move is this computer's own, made on the server (the
        // engine's tree remembers it as made here) or on its way there.
        std::function<bool(const QString& from, const QString& to)> movedHereItself;
        // What this computer sent to the remote path and has not heard back
        // of yet (UploadEchoes::take): each entry that names a path takes it.
        std::function<std::optional<UploadEchoes::Sent>(const QString& remotePath)> takeUploadSent;
        // Whether such a note is there, left in place (UploadEchoes::holds).
        std::function<bool(const QString& remotePath)> holdsUploadSent;
    };

    explicit RemoteChangeApplier(Dependencies dependencies);

    void apply(const QVariantList& updates) const;

    // The cleaned remote path, or nothing when the server's text is refused.
    static std::optional<QString> confinedRemotePath(const QVariant& value);
    static bool isInRemoteTrash(const QString& remotePath);
    // The entries that are dictionaries, each without values that a property
    // list cannot hold (nulls), in list order.
    static QVariantList plistCopyOfUpdates(const QVariantList& updates);
    // Whether the entry tells of contents to fetch (a new file or a new version).
    static bool asksForDownload(const QVariantMap& change);

private:
    void applyChange(const QVariantMap& change) const;
    // `sentSince`: this computer's upload of `from` reaches the server after the move.
    void applyMove(const QString& from, const QString& to, bool rename, bool sentSince) const;
    // Whether the entry is the one this computer's own upload of the path
    // made (the file of the size and second it sent); takes the note either way.
    bool isEchoOfUploadHere(const QString& remotePath, const QString& type, const QVariantMap& change) const;
    // The local path of a remote path, when a write there stays in its sync folder.
    std::optional<QString> writableLocalPath(const QString& remotePath) const;
    bool staysInSyncFolder(const QString& localPath) const;
    void download(const QString& remotePath, const QString& localPath, bool freshListing = false) const;
    // A new version of a file whose folder this computer renamed, to the file's place here.
    void downloadToPlaceHere(const QString& remotePath, bool added) const;
    bool isRenamedHere(const QString& remotePath) const;
    // Where the local folder of a folder made on the server goes: below the
    // new name of a folder above that this computer renamed, else at its local path.
    QString folderPlaceHere(const QString& remotePath, const QString& localPath) const;
    // The local path of the remote path's place after this computer's renames
    // of the folders above, when they moved it and the server does not hold
    // both places (a folder made again under a name it had before).
    std::optional<QString> renamedPlaceHere(const QString& remotePath) const;
    void removeUnlessEditedHere(const QString& localPath, const QString& remotePath) const;
    bool isHeldOnServer(const QString& remotePath) const;
    // Removes what the server no longer holds below a folder it holds again,
    // but for what was made here and not sent yet.
    void removeWhatTheServerLacksBelow(const QString& localPath, const QString& remotePath) const;
    // `keptWhole`: local items whose files all count as edited.
    QStringList editedFilesAtOrBelow(const QString& localPath, const QStringList& keptWhole = {}) const;
    // The local items renamed here to places at or below the remote path.
    QStringList renamedHereWithin(const QString& remotePath) const;
    // `freshListing` (here and for a download): compared with the server's tree
    // of the item, not the cached one.
    void upload(const QString& localPath, const QString& remotePath, bool freshListing = false) const;
    void sendEditsAwaitingMove(const QString& from, const QString& to, const QString& localTo) const;
    void sendAwaitedEdit(const QString& waiting, const QString& localPath, const QString& remotePath) const;
    // An item the server put back out of its trash to a place that is here already.
    void putBackWhereItIsHere(const QString& remotePath, const QString& localPath) const;
    void trash(const QString& localPath) const;
    bool rename(const QString& from, const QString& to) const;
    void keepRenamedHere(const QString& remotePath) const;
    // The places of a move of an item this computer moved with its folder
    // meanwhile: the item's local path here, its local and remote new place.
    struct MovedWithItsFolder {
        QString source;
        QString destination;
        QString remoteTo;
    };
    std::optional<MovedWithItsFolder> movedWithItsFolder(const QString& from, const QString& to) const;
    // Moves the local item of the server's move from `from` to `to`, and sends
    // what it holds that was not sent yet from its new place.
    void moveHere(const QString& source, const QString& destination, const QString& from, const QString& to) const;
    void settleMovedAway(const QString& source, const QString& from, const QString& destination, const QString& to) const;
    void bringEditsAlong(const QString& source, const QString& from, const QString& destination, const QString& to) const;
    // Removes the files below the path that are as the last transfer left
    // them, and the folders left empty, but for what the server holds there again.
    void removeTransferredAtOrBelow(const QString& localPath, const QString& remotePath) const;
    void makeFolder(const QString& localPath) const;

    Dependencies m_dependencies;
};
