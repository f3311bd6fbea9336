#include "core/client/QVMovesMadeAhead.h"

#include "core/client/QVChangeListEntry.h"
#include "core/snapshot/DirSnapshot.h"
#include "platform/log/Log.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>

namespace {

using namespace changelistentry;

// How far back the entries are about the item that moved: up to the one that
// made it (mkdir, add, or a move to its place: read there too) and not
// beyond one that made a folder above it or was about the destination, which
// the move had not taken yet. Where the tree remembers the move as this
// computer's own, an entry about the destination alone is passed over: it
// was about the item there before (deleted here, say), and the entries
// before it about the source are still about the item this computer moved.
enum class Reach { Further, ThisOneLast, NotThisOne };

Reach reachOf(const QVariantMap& entry, const QString& source, const QString& destination, bool ownMove)
{
    const QString path = entry.value(kPathKey).toString();
    const QString additional = entry.value(kAdditionalPathKey).toString();
    const bool aboutSource = isAtOrBelow(path, source) || isAtOrBelow(additional, source);
    if ((isAtOrBelow(path, destination) || isAtOrBelow(additional, destination)) && (!ownMove || aboutSource))
        return Reach::NotThisOne;
    const QString type = typeOf(entry);
    const bool makes = isMove(entry) || type == QLatin1String("mkdir") || type == QLatin1String("add");
    const QString made = isMove(entry) ? additional : path;
    if (!makes || !isAtOrBelow(source, made))
        return Reach::Further;
    return made.size() == source.size() ? Reach::ThisOneLast : Reach::NotThisOne;
}

QString rebased(const QString& path, const QString& from, const QString& to)
{
    return isAtOrBelow(path, from) ? to + path.mid(from.size()) : path;
}

bool isAtOrBelowAny(const QString& path, const QStringList& items)
{
    return std::any_of(items.begin(), items.end(), [&](const QString& item) { return isAtOrBelow(path, item); });
}

// Reads the entries before `move` that are about its source at its destination.
// An earlier move of an item inside into the trash that this computer made
// too (its delete of a subfolder before that of the folder) is its own: the
// tree made it already, the note of it must meet its entry as it is, and
// what the list tells of that item before it happened to it in the trash,
// which that move's own following reads. An entry a later move read at its
// new place already (`listed` holds them as the server told them) is about
// that move's item, not this one's.
void followMove(QVariantList* list, const QVariantList& listed, qsizetype move, const QString& source,
                const QString& destination, const DirSnapshot& tree)
{
    QStringList trashedHereBefore;
    const bool ownMove = tree.isMoveMadeHere(source, destination);
    for (qsizetype earlier = move - 1; earlier >= 0; --earlier) {
        QVariantMap before = list->at(earlier).toMap();
        if (before != listed.at(earlier).toMap())
            continue;
        const Reach reach = reachOf(before, source, destination, ownMove);
        if (reach == Reach::NotThisOne)
            return;
        const QString path = before.value(kPathKey).toString();
        const QString additional = before.value(kAdditionalPathKey).toString();
        if (isMove(before) && tree.isTrashMoveMadeHere(path, additional)) {
            trashedHereBefore << path;
            continue;
        }
        const bool ofItemTrashedHere = isAtOrBelowAny(path, trashedHereBefore)
            || (!additional.isEmpty() && isAtOrBelowAny(additional, trashedHereBefore));
        if (!ofItemTrashedHere && (isAtOrBelow(path, source) || isAtOrBelow(additional, source))) {
            before.insert(kPathKey, rebased(path, source, destination));
            if (!additional.isEmpty())
                before.insert(kAdditionalPathKey, rebased(additional, source, destination));
            QV_LOG("%s changed before the move of %s, which is made here already: it is read at %s", qPrintable(path),
                   qPrintable(source), qPrintable(before.value(kPathKey).toString()));
            (*list)[earlier] = before;
        }
        if (reach == Reach::ThisOneLast)
            return;
    }
}

} // namespace

QVariantList QVMovesMadeAhead::follow(const QVariantList& updates, const DirSnapshot& tree,
                                      QList<qsizetype>* madeOverAgain)
{
    QVariantList followed = updates;
    QStringList filledAhead; // the destinations of later moves made here ahead
    // From the last move back, so that a move of the item before (a folder
    // renamed twice here) is read at the place the later one took it to.
    for (qsizetype move = followed.size() - 1; move >= 0; --move) {
        const QVariantMap entry = followed.at(move).toMap();
        if (!isMove(entry))
            continue;
        const QString source = entry.value(kPathKey).toString();
        const QString destination = entry.value(kAdditionalPathKey).toString();
        // An entry a later move made here read at its new place is there
        // because of that move, not because its old place was filled again.
        const bool readAtNewPlace = source != updates.at(move).toMap().value(kPathKey).toString();
        const bool sourceFilledAhead =
            !readAtNewPlace && tree.nodeAtFullpath(source) && isAtOrBelowAny(source, filledAhead);
        const bool madeAhead = !source.isEmpty() && !destination.isEmpty() && !isAtOrBelow(destination, kTrash)
            && (!tree.nodeAtFullpath(source) || sourceFilledAhead) && tree.nodeAtFullpath(destination);
        if (madeAhead)
            filledAhead << destination;
        if (madeAhead && sourceFilledAhead && madeOverAgain) {
            QV_LOG("%s moved to %s here before a rename made here filled its place again", qPrintable(source),
                   qPrintable(destination));
            madeOverAgain->prepend(move);
        }
        if (madeAhead || tree.isTrashMoveMadeHere(source, destination))
            followMove(&followed, updates, move, source, destination, tree);
    }
    return followed;
}

QVariantList QVMovesMadeAhead::without(const QVariantList& updates, const QList<qsizetype>& places)
{
    QVariantList kept;
    for (qsizetype i = 0; i < updates.size(); ++i) {
        if (!places.contains(i))
            kept << updates.at(i);
    }
    return kept;
}

bool QVMovesMadeAhead::patch(DirSnapshot* tree, const QVariantList& followed, const QList<qsizetype>& madeOverAgain)
{
    qsizetype from = 0;
    for (const qsizetype move : madeOverAgain) {
        if (!tree->updateWithArray(followed.mid(from, move - from)))
            return false;
        const QString destination = followed.at(move).toMap().value(kAdditionalPathKey).toString();
        if (!tree->nodeAtFullpath(destination)) {
            QV_LOG("%s is gone from the cached tree before the list tells of this computer's move there: the tree is "
                   "fetched again", qPrintable(destination));
            return false;
        }
        from = move + 1;
    }
    return tree->updateWithArray(followed.mid(from));
}
