/*
 * Turns the packed added, modified and deleted lists into the dictionary form, with one
 * description per item in list order. A kind without items gets no key, so a comparison that found
 * nothing gives an empty map and readers must take a missing key as an empty list.
 */
#include "core/snapshot/DirSnapshotChanges.h"

#include "core/snapshot/DSNode.h"
#include "core/snapshot/DirSnapshot.h"

#include <QVariantList>

namespace {

void insertUnlessEmpty(QVariantMap& result, const QString& key, const DirSnapshotChangeList& items)
{
    if (items.empty())
        return;
    QVariantList descriptions;
    descriptions.reserve(qsizetype(items.size()));
    for (std::size_t index = 0; index < items.size(); ++index)
        descriptions.append(items.at(index).description());
    result.insert(key, descriptions);
}

} // namespace

QString DirSnapshotChanges::fileTypeName(uint8_t type)
{
    switch (type) {
    case DSNodeTypeDirectory:
        return NSFileTypeDirectory;
    case DSNodeTypeSymlink:
        return NSFileTypeSymbolicLink;
    default:
        // Every value other than directory and symlink lands here, so an unexpected type is
        // reported as a regular file.
        return NSFileTypeRegular;
    }
}

QVariantMap DirSnapshotChanges::toMap() const
{
    QVariantMap result;
    insertUnlessEmpty(result, DirSnapshotAddedPathsKey, added);
    insertUnlessEmpty(result, DirSnapshotModifiedPathsKey, modified);
    insertUnlessEmpty(result, DirSnapshotDeletedPathsKey, deleted);
    return result;
}
