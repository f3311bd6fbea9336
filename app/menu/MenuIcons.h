#pragma once

#include "app/menu/StatusBadge.h"

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

// The application's pictures, all drawn as SVG in the resources and rendered
// at the size and device pixel ratio asked for, so they stay crisp at any
// scale. Names are the resource names without folder and ".svg".
class MenuIcons {
public:
    // The status icon's base pictures: dark strokes for light panels, light
    // strokes for dark ones.
    static inline const QString kStatusBarIcon = QStringLiteral("StatusBarIcon");
    static inline const QString kStatusBarIconDark = QStringLiteral("StatusBarIcon-Dark");
    static inline const QString kApplicationIcon = QStringLiteral("QuarnDriveVask");

    static QString resourcePath(const QString& name);
    // The picture as it is drawn.
    static QIcon icon(const QString& name);
    // A one-colour glyph painted in `color` (for glyphs that follow the palette).
    static QIcon tintedIcon(const QString& name, const QColor& color);
    // The status icon: the base picture with the badge in its lower right corner.
    static QIcon statusIcon(const QString& baseName, StatusBadge badge);
    // One rendering of the status icon, for tests and screenshots.
    static QImage statusImage(const QString& baseName, StatusBadge badge, int size);
    // Where the mark and the badge go in a status icon of `size` pixels. At
    // tray sizes (up to 24) a badged mark shrinks into the upper left, so the
    // badge in the lower right leaves it readable; larger icons keep the whole mark.
    static QRectF markRect(int size, StatusBadge badge);
    static QRectF badgeRect(int size);
};
