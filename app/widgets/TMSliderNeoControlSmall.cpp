/*
 * Gives the small switch its geometry and replaces the split, labelled well with a plain one that
 * blends from the off colour to the on colour.
 */
#include "app/widgets/TMSliderNeoControlSmall.h"

#include <QPainter>
#include <QPainterPath>

namespace {

const TMSliderNeoControl::HandleGeometry kSmallGeometry{0.0, 27.0, QSizeF(27.0, 18.0)};
constexpr QSize kSmallSize(46, 18);
constexpr qreal kWellInset = 1.0;

} // namespace

TMSliderNeoControlSmall::TMSliderNeoControlSmall(QWidget* parent)
    : TMSliderNeoControl(kSmallGeometry, kSmallSize, parent)
{
}

void TMSliderNeoControlSmall::drawSliderWell(QPainter& painter)
{
    const QPainterPath shape =
        fillWell(painter, QRectF(rect()).adjusted(kWellInset, kWellInset, -kWellInset, -kWellInset));
    painter.save();
    // Multiplying keeps the dimming paintEvent() sets for a disabled switch: 0.5 with the handle
    // half way gives 0.25.
    painter.setOpacity(painter.opacity() * sliderWellOnOpacity());
    painter.fillPath(shape, palette().color(QPalette::Highlight));
    painter.restore();
}
