/*
 * Turns gathered facts into the set of shown items, the paths the commands act on and the state of
 * the two toggles. shapeFor tries its cases in a fixed order: background, several paths, the trash
 * itself, something inside it, then one ordinary item, which singleOrdinaryItem handles. Each case
 * returns early, so a later one may rely on the earlier ones not holding.
 */
#include "app/space/SpaceMenuRules.h"

#include "app/space/QSNeoSpacePaths.h"

namespace spacemenurules {

namespace {

const QString kBundleSuffix = QStringLiteral(".app");
const QString kRoot = QStringLiteral("/");

// A toggle's tag and title are set even where its item stays hidden, as for a plain file.
void singleOrdinaryItem(const Facts& facts, const QString& path, Shape& shape)
{
    const bool bundle = isBundle(path);
    shape.shown += {Item::Open, Item::Delete, Item::Download, Item::Rename, Item::Separator1, Item::Separator3};
    if (!facts.isDirectory)
        shape.shown += Item::OpenWith;
    if (facts.inSync)
        shape.shown += Item::ShowInFileManager;
    if (facts.inSync && facts.isSyncRoot) {
        shape.startStopSync = {kTagStop, kStopSyncTitle};
        if (facts.isDirectory)
            shape.shown += Item::StartStopSync;
        return;
    }
    if (facts.inSync) {
        // An item excluded without being the base of the exclusion gets no toggle; its tag stays
        // -1.
        if (facts.excluded && !facts.isBaseOfExclusion)
            return;
        shape.includeExcludeSync =
            facts.excluded ? Toggle{kTagInclude, kIncludeTitle} : Toggle{kTagExclude, kExcludeTitle};
        if (facts.isDirectory && !bundle)
            shape.shown += Item::IncludeExcludeSync;
        return;
    }
    shape.startStopSync = {kTagStart, kStartSyncTitle};
    if (facts.isDirectory && !bundle)
        shape.shown += Item::StartStopSync;
}

} // namespace

bool isTrash(const QString& remotePath)
{
    return remotePath == qsneospacepaths::kTrash;
}

bool isInsideTrash(const QString& remotePath)
{
    return qsneospacepaths::isTrashOrInTrash(remotePath) && !isTrash(remotePath);
}

bool isBundle(const QString& remotePath)
{
    return remotePath.endsWith(kBundleSuffix);
}

Shape shapeFor(const Facts& facts)
{
    Shape shape;
    // With no path, or just "/", and currentPath "/Docs", the commands act on "/Docs".
    const bool background = facts.paths.isEmpty() || facts.paths == QStringList{kRoot};
    shape.menuForPaths = background ? QStringList{facts.currentPath} : facts.paths;
    shape.shown += Item::ShareGroup;
    if (background) {
        shape.shown += {Item::Upload, Item::NewFolder, Item::Separator2};
        return shape;
    }
    if (facts.paths.size() > 1) {
        shape.shown += Item::Delete;
        shape.shown -= Item::ShareGroup;
        if (qsneospacepaths::isTrashOrInTrash(facts.currentPath))
            shape.shown += Item::Restore;
        return shape;
    }
    const QString& path = facts.paths.first();
    // Tested before the trash cases, so "/Trash/Notes.app" offers its content besides Restore and
    // Delete.
    if (isBundle(path))
        shape.shown += Item::ShowContent;
    if (isTrash(path)) {
        if (facts.trashHasEntries)
            shape.shown += Item::EmptyTrash;
        shape.shown -= Item::ShareGroup;
        return shape;
    }
    if (isInsideTrash(path)) {
        shape.shown += {Item::Restore, Item::Delete};
        shape.shown -= Item::ShareGroup;
        return shape;
    }
    singleOrdinaryItem(facts, path, shape);
    return shape;
}

} // namespace spacemenurules
