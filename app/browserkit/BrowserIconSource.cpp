/*
 * Picks a theme icon from an item's kind and name, with the style's standard icons as a fallback
 * for themes that lack it. The requested size is ignored because a QIcon scales when it is
 * painted.
 */
#include "app/browserkit/BrowserIconSource.h"

#include <QApplication>
#include <QMimeDatabase>
#include <QStyle>

namespace {
const QString kFolderIconName = QStringLiteral("folder");
const QString kPackageIconName = QStringLiteral("application-x-executable");
const QString kLinkIconName = QStringLiteral("emblem-symbolic-link");
} // namespace

QIcon ThemeIconSource::iconFor(const BrowserItem& item, int size)
{
    Q_UNUSED(size)
    return kindIcon(item);
}

QIcon ThemeIconSource::kindIcon(const BrowserItem& item)
{
    QStyle* style = QApplication::style();
    // Tested before the folder case, because a package is a directory too and would get the folder
    // icon.
    if (item.isPackage())
        return QIcon::fromTheme(kPackageIconName, style->standardIcon(QStyle::SP_ComputerIcon));
    if (item.isDirectory())
        return QIcon::fromTheme(kFolderIconName, style->standardIcon(QStyle::SP_DirIcon));
    if (item.kind == BrowserItem::Kind::Link)
        return QIcon::fromTheme(kLinkIconName, style->standardIcon(QStyle::SP_FileLinkIcon));
    static const QMimeDatabase database;
    // Matching by extension reads no file content, so the item needn't exist on the local disk.
    const QMimeType type = database.mimeTypeForFile(item.name(), QMimeDatabase::MatchExtension);
    // Falls back from the exact type's icon to its generic one, then to the style's file icon.
    return QIcon::fromTheme(type.iconName(),
                            QIcon::fromTheme(type.genericIconName(), style->standardIcon(QStyle::SP_FileIcon)));
}
