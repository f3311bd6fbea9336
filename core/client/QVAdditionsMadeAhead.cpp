/*
 * Takes each move in the change list, looks through the entries after it for additions below the
 * move's source, and works out where the move would carry each such item. Candidates are checked
 * against the tree, then against the later entries once more. The tree is only read, so each move
 * is judged by the state before the list, not by what earlier entries would do.
 */
#include "core/client/QVAdditionsMadeAhead.h"

#include "core/client/QVChangeListEntry.h"
#include "core/snapshot/DSNode.h"
#include "core/snapshot/DirSnapshot.h"

#include <QString>
#include <QVariantMap>

#include <cmath>

namespace {

using namespace changelistentry;

const QString kMetadataKey = QStringLiteral("metadata");

bool isAddition(const QVariantMap& entry)
{
    const QString type = typeOf(entry);
    return type == QLatin1String("mkdir") || type == QLatin1String("add");
}

// Whether the entry makes the item the tree holds there, as it is.
bool makesAsHeld(const QVariantMap& entry, const DSNode& held)
{
    const QVariantMap metadata = entry.value(kMetadataKey).toMap();
    const bool folder = typeOf(entry) == QLatin1String("mkdir") || metadata.value(QStringLiteral("directory")).toBool();
    if (folder != held.isDirectory())
        return false;
    const double mtime = metadata.value(QStringLiteral("mtime")).toDouble();
    // The check for a finite number is needed because a NaN difference is not >= 1.0 and would
    // pass as equal. Times 0.4 apart count as the same, times 1.0 apart do not.
    if (!std::isfinite(mtime) || std::fabs(mtime - double(held.mtime)) >= 1.0)
        return false;
    return folder || metadata.value(QStringLiteral("size")).toLongLong() == held.size;
}

// Whether an entry after `from` is about the place: something there or
// below it, or a move or delete of a folder above it.
bool isToldOfLater(const QVariantList& updates, qsizetype from, const QString& place)
{
    // Starts after the move itself, whose own destination lies above the place and must not count.
    for (qsizetype later = from + 1; later < updates.size(); ++later) {
        const QVariantMap entry = updates.at(later).toMap();
        const QString path = entry.value(kPathKey).toString();
        if (isAtOrBelow(path, place) || isAtOrBelow(entry.value(kAdditionalPathKey).toString(), place))
            return true;
        // For the place /b/x, a later delete of /b counts, while a mkdir or update of /b leaves
        // what is below it alone.
        if (!isAddition(entry) && typeOf(entry) != QLatin1String("update") && platform::paths::isStrictlyBelow(place, path))
            return true;
    }
    return false;
}

void collectCopiesOfMove(const QVariantList& updates, qsizetype move, const DirSnapshot& tree, QStringList* copies)
{
    const QVariantMap entry = updates.at(move).toMap();
    const QString source = entry.value(kPathKey).toString();
    const QString destination = entry.value(kAdditionalPathKey).toString();
    // Without a source in the tree the move has nothing to carry along, and places in the trash
    // are not reported.
    if (source.isEmpty() || destination.isEmpty() || isAtOrBelow(destination, kTrash) || !tree.nodeAtFullpath(source))
        return;
    for (qsizetype later = move + 1; later < updates.size(); ++later) {
        const QVariantMap addition = updates.at(later).toMap();
        const QString path = addition.value(kPathKey).toString();
        if (!isAddition(addition) || !platform::paths::isStrictlyBelow(path, source))
            continue;
        const DSNode* held = tree.nodeAtFullpath(path);
        // The rest of the path keeps its leading slash: with /a moved to /b, /a/x/f gives "/b" +
        // "/x/f".
        const QString copy = destination + path.mid(source.size());
        // The null check must come first, since makesAsHeld() takes a reference. The list is
        // shared by all moves, so a copy already named is not added again.
        if (held && tree.isNewItemMadeHere(path) && makesAsHeld(addition, *held) && !copies->contains(copy)
            && !isToldOfLater(updates, move, copy))
            copies->append(copy);
    }
}

} // namespace

QStringList QVAdditionsMadeAhead::strayCopies(const QVariantList& updates, const DirSnapshot& tree)
{
    QStringList copies;
    for (qsizetype move = 0; move < updates.size(); ++move) {
        if (isMove(updates.at(move).toMap()))
            collectCopiesOfMove(updates, move, tree, &copies);
    }
    return copies;
}
