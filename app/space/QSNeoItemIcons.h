#pragma once

#include "app/space/QSNeoItemOperation.h"
#include "app/space/QSyncClient.h"

#include <QImage>
#include <QPixmap>
#include <QString>

#include <optional>

// The icons of file-space items: a theme icon by the item's kind (trash,
// application, folder, or the file's MIME type), or an image preview, with a
// badge for its sync state or the transfer running on it.
//
// The badge table (badgeFor) and the composition are pure: the state comes
// in as an ItemState, which the caller gathers off the UI thread
// (QSNeoOperationPerformer::itemState), so drawing never waits on the service.
class QSNeoItemIcons {
public:
    enum class Badge { None, Sync, Update, Error, Upload, Download };

    // What an icon shows of an item.
    struct ItemState {
        // The service knows the item.
        bool known = false;
        bool isDirectory = false;
        // In a sync folder and not excluded.
        bool synced = false;
        QSyncClient::PathState pathState = QSyncClient::PathState::Unknown;
        // The operation pending on the item (type 0: none).
        QSNeoItemOperation pending;
        // For "/Trash": whether it holds anything.
        bool trashHasEntries = false;
    };

    // Synced items show their path state (nothing when it is unknown);
    // others the transfer pending on them.
    static Badge badgeFor(const ItemState& state);
    // Unsynced items are drawn faded.
    static bool isFaded(const ItemState& state) { return !state.synced; }
    // The badge's picture, the size of an icon; null for none.
    static QPixmap badgeImage(Badge badge, const QSize& size);

    // The plain icon of the item's kind.
    static QPixmap plainIcon(const QString& remotePath, const ItemState& state, const QSize& size);
    // `base` faded or not, with the badge over it.
    static QPixmap composeBadgedIcon(const QPixmap& base, Badge badge, bool faded);
    // The item's icon: "/Trash" empty or full without a badge, else the
    // preview (when given) or the plain icon, badged.
    static QPixmap iconForPath(const QString& remotePath, const ItemState& state, const QSize& size,
                               const std::optional<QImage>& preview = std::nullopt);
};
