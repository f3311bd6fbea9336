/*
 * Finds the window's place in two steps: first a wish, touching the anchor and centred on it, then
 * a clamp into the screen less its margin.
 */
#include "app/menu/PopupPlacement.h"

#include <algorithm>

QPoint popupTopLeft(const QRect& trayIconGeometry, const QPoint& cursor, const QRect& availableScreen,
                    const QSize& popupSize)
{
    const QRect anchor = trayIconGeometry.isValid() ? trayIconGeometry : QRect(cursor, QSize(1, 1));
    const bool below = anchor.center().y() < availableScreen.center().y();
    int x = anchor.center().x() - popupSize.width() / 2;
    int y = below ? anchor.bottom() + 1 : anchor.top() - popupSize.height();

    const QRect inner = availableScreen.adjusted(kPopupScreenMargin, kPopupScreenMargin, -kPopupScreenMargin,
                                                 -kPopupScreenMargin);
    // std::clamp needs its upper bound not below its lower one, which the std::max ensures; a
    // popup that is too large starts at the margin. On a screen 1920 wide from 0, a popup of 400
    // gets x from 8 to 1512.
    x = std::clamp(x, inner.left(), std::max(inner.left(), inner.right() + 1 - popupSize.width()));
    y = std::clamp(y, inner.top(), std::max(inner.top(), inner.bottom() + 1 - popupSize.height()));
    return {x, y};
}
