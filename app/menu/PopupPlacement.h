#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the main window opens: next to the tray icon, or at the mouse when
// the tray does not say where its icon is. Below the anchor when the anchor
// is in the upper half of the screen (a top panel), above it otherwise, and
// centred on it; always whole inside the screen's free area, kept a margin
// away from its edges.
inline constexpr int kPopupScreenMargin = 8;

QPoint popupTopLeft(const QRect& trayIconGeometry, const QPoint& cursor, const QRect& availableScreen,
                    const QSize& popupSize);
