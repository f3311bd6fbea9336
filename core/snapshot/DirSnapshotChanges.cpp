#include "core/snapshot/DirSnapshotChanges.h"

#include "core/snapshot/DSNode.h"
#include "core/snapshot/DirSnapshot.h"

#include <QVariantList>

namespace {

void insertUnlessEmpty(QVariantMap& result, const QString& key, const std::vector<DirSnapshotChanges::Item>& items)
{
    if (items.empty())
        return;
    QVariantList descriptions;
    descriptions.reserve(qsizetype(items.size()));
    for (const DirSnapshotChanges::Item& item : items)
        descriptions.append(item.description());
    result.insert(key, descriptions);
}

} // namespace

QString DirSnapshotChanges::Item::fileType() const
{
    return fileTypeName(type);
}

QString DirSnapshotChanges::fileTypeName(uint8_t type)
{
    switch (type) {
    case DSNodeTypeDirectory:
        return NSFileTypeDirectory;
    case DSNodeTypeSymlink:
        return NSFileTypeSymbolicLink;
    default:
        return NSFileTypeRegular;
    }
}

QVariantMap DirSnapshotChanges::Item::description() const
{
    return {{NSFileType, fileType()}, {NSFileSize, size}, {DirSnapshotNodePathKey, path}};
}

QVariantMap DirSnapshotChanges::toMap() const
{
    QVariantMap result;
    insertUnlessEmpty(result, DirSnapshotAddedPathsKey, added);
    insertUnlessEmpty(result, DirSnapshotModifiedPathsKey, modified);
    insertUnlessEmpty(result, DirSnapshotDeletedPathsKey, deleted);
    return result;
}
