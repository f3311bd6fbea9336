/*
 * Turns an item's path and state into a finished picture in three steps: a base image, a badge
 * chosen from the state, and the composition of both. The base is the preview if there is a usable
 * one, else a theme icon for the item's kind. Theme lookups fall back step by step to a
 * transparent pixmap, so a missing icon theme still gives something to draw on. Everything is
 * static and works only from its arguments and the installed icons and MIME data.
 */
#include "app/space/QSNeoItemIcons.h"

#include "app/space/QSNeoSpacePaths.h"

#include <QApplication>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QStyle>

namespace {

const QString kApplicationSuffix = QStringLiteral(".app");
constexpr qreal kFadedOpacity = 0.5;

QString badgeResource(QSNeoItemIcons::Badge badge)
{
    using Badge = QSNeoItemIcons::Badge;
    switch (badge) {
    case Badge::Sync: return QStringLiteral(":/space/badges/folderbadge_sync.svg");
    case Badge::Update: return QStringLiteral(":/space/badges/folderbadge_update.svg");
    case Badge::Error: return QStringLiteral(":/space/badges/folderbadge_error.svg");
    case Badge::Upload: return QStringLiteral(":/space/badges/folderbadge_upload.svg");
    case Badge::Download: return QStringLiteral(":/space/badges/folderbadge_download.svg");
    case Badge::None: break;
    }
    // The empty name is how badgeImage() learns that there is nothing to draw.
    return QString();
}

// A theme icon, else the style's picture of the same kind.
QIcon themeIcon(const QString& name, const QString& generic, QStyle::StandardPixmap fallback)
{
    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull() && !generic.isEmpty())
        icon = QIcon::fromTheme(generic);
    // The widget style exists only under a QApplication; under a plain QGuiApplication the icon
    // stays null and pixmapOf() deals with it.
    if (icon.isNull() && qobject_cast<QApplication*>(QCoreApplication::instance()))
        icon = QApplication::style()->standardIcon(fallback);
    return icon;
}

QPixmap pixmapOf(const QIcon& icon, const QSize& size)
{
    QPixmap pixmap = icon.isNull() ? QPixmap() : icon.pixmap(size);
    // A null pixmap cannot be painted on, so an empty one of the wanted size takes its place.
    if (pixmap.isNull()) {
        pixmap = QPixmap(size);
        pixmap.fill(Qt::transparent);
    }
    // An icon may deliver another size than asked for. The scaling keeps the proportions, so the
    // result can be smaller than the wanted size in one direction.
    return pixmap.size() == size ? pixmap : pixmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

QSNeoItemIcons::Badge QSNeoItemIcons::badgeFor(const ItemState& state)
{
    // The sync state wins over a pending transfer: a synced item whose path state is Synced shows
    // Sync even while an upload is pending on it.
    if (state.synced) {
        switch (state.pathState) {
        case QSyncClient::PathState::Synced: return Badge::Sync;
        case QSyncClient::PathState::Pending: return Badge::Update;
        case QSyncClient::PathState::Error: return Badge::Error;
        case QSyncClient::PathState::Unknown: return Badge::None;
        }
        // Reached only by a value outside the enumeration.
        return Badge::None;
    }
    if (state.pending.isUpload())
        return Badge::Upload;
    if (state.pending.isDownload())
        return Badge::Download;
    // There is no badge for deletion; a pending one shares the error badge.
    if (state.pending.isDelete())
        return Badge::Error;
    return Badge::None;
}

QPixmap QSNeoItemIcons::badgeImage(Badge badge, const QSize& size)
{
    const QString resource = badgeResource(badge);
    return resource.isEmpty() ? QPixmap() : QIcon(resource).pixmap(size);
}

QPixmap QSNeoItemIcons::plainIcon(const QString& remotePath, const ItemState& state, const QSize& size)
{
    // The order of the tests matters: the trash has its own pictures, and a name ending in ".app"
    // gets the program icon even if the item is a directory.
    if (remotePath == qsneospacepaths::kTrash) {
        return pixmapOf(themeIcon(state.trashHasEntries ? QStringLiteral("user-trash-full") : QStringLiteral("user-trash"),
                                  QString(), QStyle::SP_TrashIcon),
                        size);
    }
    if (remotePath.endsWith(kApplicationSuffix))
        return pixmapOf(themeIcon(QStringLiteral("application-x-executable"), QString(), QStyle::SP_FileIcon), size);
    if (state.isDirectory)
        return pixmapOf(themeIcon(QStringLiteral("folder"), QString(), QStyle::SP_DirIcon), size);
    // Goes by the name alone. The path is remote, so there is no local file whose content could be
    // looked at.
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(qsneospacepaths::nameOf(remotePath), QMimeDatabase::MatchExtension);
    return pixmapOf(themeIcon(type.iconName(), type.genericIconName(), QStyle::SP_FileIcon), size);
}

QPixmap QSNeoItemIcons::composeBadgedIcon(const QPixmap& base, Badge badge, bool faded)
{
    QPixmap composed(base.size());
    // From here on the painter counts in logical units: a base of 64 x 64 pixels at ratio 2 is
    // drawn as 32 x 32.
    composed.setDevicePixelRatio(base.devicePixelRatio());
    composed.fill(Qt::transparent);
    QPainter painter(&composed);
    painter.setOpacity(faded ? kFadedOpacity : 1.0);
    painter.drawPixmap(0, 0, base);
    // Only the item fades; the badge is drawn at full strength.
    painter.setOpacity(1.0);
    // In logical units, to match the painter: 64 pixels at ratio 2 ask for a badge of 32.
    const QPixmap overlay = badgeImage(badge, base.size() / base.devicePixelRatio());
    if (!overlay.isNull())
        painter.drawPixmap(QRect(QPoint(0, 0), base.size() / base.devicePixelRatio()), overlay);
    painter.end();
    return composed;
}

QPixmap QSNeoItemIcons::iconForPath(const QString& remotePath, const ItemState& state, const QSize& size,
                                    const std::optional<QImage>& preview)
{
    if (remotePath == qsneospacepaths::kTrash)
        return plainIcon(remotePath, state, size);
    QPixmap base;
    // While an upload is pending the plain icon is used, even if a preview was given.
    if (preview && !preview->isNull() && !state.pending.isUpload()) {
        base = QPixmap(size);
        base.fill(Qt::transparent);
        const QImage scaled = preview->scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&base);
        // Centred in the space left over: a 100 x 50 preview in a 32 x 32 icon becomes 32 x 16 and
        // is drawn at (0, 8).
        painter.drawImage(QPoint((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2), scaled);
    } else {
        base = plainIcon(remotePath, state, size);
    }
    return composeBadgedIcon(base, badgeFor(state), isFaded(state));
}
