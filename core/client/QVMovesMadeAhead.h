#pragma once

#include <QList>
#include <QVariantList>

class DirSnapshot;

// This computer's own move (a folder's rename, say) changes the cached tree
// as soon as the server has made it. The change list still tells what the
// other computer did at the old place before the move (a delete, an edit, an
// addition) and only then the move itself. Such an entry, read against the
// tree the move already changed, finds nothing at its path: the item would
// stay in the cached tree and on this computer while the server no longer
// holds it (or come down at the old place, which is gone).
//
// QVMovesMadeAhead reads a change list against the tree as it is before the
// list is applied. For each move whose source the tree no longer holds and
// whose destination it does (made here ahead of the list), the entries before
// it that name a place at or below the source name the same place below the
// destination instead. It stops at an entry that makes the source or names
// the destination: from there on back the two are other items. Where the
// tree remembers the move as this computer's own (DirSnapshot::isMoveMadeHere),
// an entry about the destination alone is passed over: the item there before
// was another one (deleted here, say), while the source was still the moved
// one. An entry is read at a new place once, for the latest move it follows.
//
// So does a move into the trash that the tree remembers as made here (a
// delete of this computer; DirSnapshot::moveItemMadeHere): what the tree
// holds at the old place came back there since, and what the other computer
// did there before the delete happened to the item in the trash.
//
// A name passed on here (x renamed to y, then z to x) leaves the tree holding
// z's item at x when the list tells of the move of x to y: that move was made
// here ahead too, and neither the tree nor this computer may take z's item
// along. Such moves are followed like the others and named in
// `madeOverAgain`, for the caller to leave out of the list: the tree and the
// folders here hold them already.
class QVMovesMadeAhead {
public:
    static QVariantList follow(const QVariantList& updates, const DirSnapshot& tree,
                               QList<qsizetype>* madeOverAgain = nullptr);
    // The list without the entries at those places.
    static QVariantList without(const QVariantList& updates, const QList<qsizetype>& places);
    // Applies the followed list to the tree, leaving out the moves made over
    // again. False when the tree is out of step with the list (it must be
    // fetched again), as DirSnapshot::updateWithArray tells it, or when the
    // item such a move put at its place is gone from the tree by the time
    // the list reaches the move: an earlier entry took it along (the delete
    // of the folder it went into, made on the server before the move),
    // which the server's move then put back there.
    static bool patch(DirSnapshot* tree, const QVariantList& followed, const QList<qsizetype>& madeOverAgain);
};
