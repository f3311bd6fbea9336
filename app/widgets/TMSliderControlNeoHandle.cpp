#include "app/widgets/TMSliderControlNeoHandle.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Room for the outline and its shadow inside the frame.
constexpr qreal kInset = 1.5;
constexpr int kPressedDarkening = 115;
constexpr int kDarkFaceDarkening = 125;
constexpr int kMidLightness = 128;

} // namespace

TMSliderControlNeoHandle::TMSliderControlNeoHandle(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TMSliderControlNeoHandle::setPressed(bool pressed)
{
    if (m_pressed == pressed)
        return;
    m_pressed = pressed;
    update();
}

void TMSliderControlNeoHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset);
    const qreal radius = frame.height() / 2;
    // A light knob on either palette: on a dark one the button colour would
    // vanish into the well.
    const bool darkPalette = palette().color(QPalette::Window).lightness() < kMidLightness;
    QColor face = darkPalette ? palette().color(QPalette::WindowText).darker(kDarkFaceDarkening)
                              : palette().color(QPalette::Light);
    if (m_pressed)
        face = face.darker(kPressedDarkening);
    QPainterPath shape;
    shape.addRoundedRect(frame, radius, radius);
    painter.fillPath(shape, face);
    painter.setPen(QPen(palette().color(QPalette::Dark), 1.0));
    painter.drawPath(shape);
}
