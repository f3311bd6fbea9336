/*
 * Converts loosely typed snapshot attributes into a BrowserItem. Both factories that read
 * attributes go through the same helpers, which check the stored type before using a value, so a
 * bad entry yields an empty field or a plain file instead of an error. Name and package state are
 * derived from the path and kind on each call, so changing the path changes them too.
 */
#include "app/browserkit/BrowserItem.h"

#include "app/browserkit/BrowserPaths.h"

#include "core/snapshot/DirSnapshot.h"

namespace {

BrowserItem::Kind kindOf(const QVariant& type)
{
    if (type.typeId() != QMetaType::QString)
        return BrowserItem::Kind::File;
    const QString text = type.toString();
    if (text == NSFileTypeDirectory)
        return BrowserItem::Kind::Folder;
    if (text == NSFileTypeSymbolicLink)
        return BrowserItem::Kind::Link;
    // Any other type text also counts as a plain file.
    return BrowserItem::Kind::File;
}

std::optional<qint64> sizeOf(const QVariant& size)
{
    bool ok = false;
    const qint64 value = size.toLongLong(&ok);
    // A string such as "12" would convert to a number with ok set, so strings are refused by type.
    // An explicit 0 is kept and stays distinct from a missing size.
    if (!size.isValid() || !ok || size.typeId() == QMetaType::QString)
        return std::nullopt;
    return value;
}

// A snapshot keeps the time 0 for an item it knows no date of (a folder the
// service lists only through its files): that is no date, not 1 January 1970.
std::optional<QDateTime> dateOf(const QVariant& date)
{
    if (date.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    const QDateTime value = date.toDateTime();
    if (!value.isValid() || value.toSecsSinceEpoch() == 0)
        return std::nullopt;
    return value;
}

} // namespace

BrowserItem BrowserItem::fromNode(const QVariantMap& node)
{
    const QVariant path = node.value(DirSnapshotNodePathKey);
    // A node without a string path gives an item with an empty path, which callers can still test.
    return fromAttributes(path.typeId() == QMetaType::QString ? path.toString() : QString(), node);
}

BrowserItem BrowserItem::fromAttributes(const QString& path, const QVariantMap& attributes)
{
    BrowserItem item;
    item.path = path;
    item.kind = kindOf(attributes.value(NSFileType));
    item.size = sizeOf(attributes.value(NSFileSize));
    item.modified = dateOf(attributes.value(NSFileModificationDate));
    return item;
}

BrowserItem BrowserItem::newFolder(const QString& path)
{
    BrowserItem item;
    item.path = path;
    item.kind = Kind::Folder;
    item.size = 0;
    item.modified = QDateTime::currentDateTime();
    return item;
}

QString BrowserItem::name() const
{
    return browserkit::paths::nameOf(path);
}

bool BrowserItem::opensAsFolder() const
{
    return isDirectory() && !isPackage();
}

bool BrowserItem::isPackage() const
{
    // Needs both the directory kind and the name: a plain file called x.app is no package.
    return isDirectory() && browserkit::paths::isPackageName(name());
}
