#pragma once

#include <QStringList>
#include <QVariantList>

class DirSnapshot;

// What this computer makes in a folder (a new folder, an upload) enters the
// cached tree as soon as the server has made it. When the other computer had
// renamed the folder just before, the server made the folder again for it
// (parents come with a new item), and the change list tells the rename first
// and this computer's addition after it. Applied in that order, the rename
// takes the item along to the new name, where the server does not hold it,
// and the addition puts it at the old place too: the copy under the new name
// would stay in the cached tree and come here after a restart, on this
// computer only.
//
// QVAdditionsMadeAhead reads a change list against the tree as it is before
// the list is applied and names those stray copies: for a move whose source
// the tree holds, the places below the destination of the items the tree
// holds below the source that an entry after the move makes there again as
// they are (same kind and time, and size for a file), where this computer
// made them new (DirSnapshot::isNewItemMadeHere). A copy's place that a
// later entry is about (the other computer put something there, or moved or
// deleted a folder above it) is left alone. An item the tree knew before this
// computer sent it again went along with the move: the server holds it under
// the new name, and this computer's upload made it again at the old place.
class QVAdditionsMadeAhead {
public:
    static QStringList strayCopies(const QVariantList& updates, const DirSnapshot& tree);
};
