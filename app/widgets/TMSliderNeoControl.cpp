/*
 * Runs an on/off switch from three frames: the handle's off and on ends, and its current place
 * between them. layoutHandleRects() derives the ends from the widget's size, and moveHandleTo()
 * alone changes the current frame, so dragging, animation and resizing keep the handle view and
 * the painted well in step. A press records what was hit, moves shift a held handle, and the
 * release works out a value for setState(), which the keyboard uses too.
 */
#include "app/widgets/TMSliderNeoControl.h"

#include "app/widgets/TMSliderControlNeoHandle.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QVariantAnimation>

#include <algorithm>

namespace {

// The large switch: its handle overhangs the well's left end by 2 points at
// rest and its right end by 2 when on.
const TMSliderNeoControl::HandleGeometry kLargeGeometry{-2.0, 42.0, QSizeF(44.0, 27.0)};
// At this width the on frame starts at 80 - 42 = 38 and ends at 38 + 44 = 82, so the handle
// travels 40 points from -2.
constexpr QSize kLargeSize(80, 29);
constexpr qreal kWellInset = 2.0;
constexpr qreal kLabelPointSize = 8.0;

} // namespace

TMSliderNeoControl::TMSliderNeoControl(QWidget* parent) : TMSliderNeoControl(kLargeGeometry, kLargeSize, parent) {}

TMSliderNeoControl::TMSliderNeoControl(const HandleGeometry& geometry, QSize preferredSize, QWidget* parent)
    : QWidget(parent), m_geometry(geometry), m_preferredSize(preferredSize)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(preferredSize);
    m_sliderHandleView = new TMSliderControlNeoHandle(this);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(kAnimationMs);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& x) { moveHandleTo(x.toReal()); });
    // A hidden widget gets its resize event only when it is shown, so the frames are laid out here
    // for use before that. The handle and the animation must already exist.
    layoutHandleRects();
}

QSize TMSliderNeoControl::sizeHint() const { return m_preferredSize; }

void TMSliderNeoControl::layoutHandleRects()
{
    const qreal y = (height() - m_geometry.size.height()) / 2;
    m_handleControlRectOff = QRectF(QPointF(m_geometry.offX, y), m_geometry.size);
    m_handleControlRectOn = QRectF(QPointF(width() - m_geometry.onInset, y), m_geometry.size);
    // A running animation aims at an end that belongs to the old width, so it is stopped and the
    // handle jumps to the new one.
    m_animation->stop();
    moveHandleTo(m_state ? m_handleControlRectOn.x() : m_handleControlRectOff.x());
}

void TMSliderNeoControl::moveHandleTo(qreal x)
{
    m_handleControlRect = m_handleControlRectOff;
    m_handleControlRect.moveLeft(x);
    // The child view needs whole pixels and gets the smallest integer rectangle around the frame;
    // hit tests and travel() keep the exact values.
    m_sliderHandleView->setGeometry(m_handleControlRect.toAlignedRect());
    update();
}

qreal TMSliderNeoControl::travel() const
{
    const qreal span = m_handleControlRectOn.x() - m_handleControlRectOff.x();
    // On the large switch x = 18 gives (18 + 2) / 40 = 0.5. A widget too narrow to leave a span
    // counts as off, which also avoids dividing by zero.
    return span > 0 ? std::clamp((m_handleControlRect.x() - m_handleControlRectOff.x()) / span, 0.0, 1.0) : 0.0;
}

void TMSliderNeoControl::setState(bool flag)
{
    // The state changes at once, even if the handle is still on its way, so a receiver of action()
    // already reads the new value.
    m_state = flag;
    const qreal target = flag ? m_handleControlRectOn.x() : m_handleControlRectOff.x();
    m_animation->stop();
    if (isVisible() && window()->isVisible()) {
        // Starting from the current place lets a released drag or a reversal in mid-animation go
        // on without a jump.
        m_animation->setStartValue(m_handleControlRect.x());
        m_animation->setEndValue(target);
        m_animation->start();
    } else {
        moveHandleTo(target);
    }
    emit action();
    update();
}

void TMSliderNeoControl::updateHandleImage()
{
    // This runs during painting; setPressed() ignores an unchanged value, so it does not keep
    // scheduling repaints.
    m_sliderHandleView->setPressed(m_controlState == TMSliderControlState::kTMSliderControlState_Active);
}

void TMSliderNeoControl::drawSliderWell(QPainter& painter)
{
    // The well reads "ON" on its left half and "OFF" on its right; the handle
    // covers the half that does not apply.
    const QRectF well = QRectF(rect()).adjusted(kWellInset, kWellInset, -kWellInset, -kWellInset);
    const QPainterPath shape = fillWell(painter, well);
    painter.save();
    // The on colour ends under the handle's centre, where the handle hides the seam. At rest in
    // the off state that is -2 + 22 = 20, so the clip is 20 - 2 = 18 wide.
    painter.setClipRect(QRectF(well.left(), well.top(), m_handleControlRect.center().x() - well.left(), well.height()));
    painter.fillPath(shape, palette().color(QPalette::Highlight));
    painter.restore();
    QFont font = painter.font();
    font.setPointSizeF(kLabelPointSize);
    font.setBold(true);
    painter.setFont(font);
    const QRectF onHalf(well.left(), well.top(), well.width() / 2, well.height());
    const QRectF offHalf(well.center().x(), well.top(), well.width() / 2, well.height());
    painter.setPen(palette().color(QPalette::HighlightedText));
    painter.drawText(onHalf, Qt::AlignCenter, tr("ON"));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(offHalf, Qt::AlignCenter, tr("OFF"));
}

QPainterPath TMSliderNeoControl::fillWell(QPainter& painter, const QRectF& well) const
{
    const qreal radius = well.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(well, radius, radius);
    painter.fillPath(shape, palette().color(QPalette::Mid));
    return shape;
}

void TMSliderNeoControl::drawFocus(QPainter& painter)
{
    if (!hasFocus())
        return;
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = rect();
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void TMSliderNeoControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    drawSliderWell(painter);
    updateHandleImage();
    drawFocus(painter);
}

void TMSliderNeoControl::resizeEvent(QResizeEvent*) { layoutHandleRects(); }

void TMSliderNeoControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF point = event->position();
    m_hasDragged = false;
    m_wellPressSide.reset();
    if (m_handleControlRect.contains(point)) {
        // A handle still sliding from an earlier change is caught where it is; otherwise the
        // animation would pull it away from the pointer.
        m_animation->stop();
        m_controlState = TMSliderControlState::kTMSliderControlState_Active;
        // Keeps the grab point inside the handle so that it does not jump: a press at 5 on a
        // handle at -2 stores 7, and a pointer at 15 then puts the handle at 8.
        m_mouseDownPosition = QPointF(point.x() - m_handleControlRect.x(), 0);
    } else {
        m_wellPressSide = point.x() >= m_handleControlRect.center().x();
    }
    update();
}

void TMSliderNeoControl::mouseMoveEvent(QMouseEvent* event)
{
    // A single move event of whatever length turns the coming release from a click into a drag.
    m_hasDragged = true;
    if (m_controlState != TMSliderControlState::kTMSliderControlState_Active)
        return;
    const qreal x = std::clamp(event->position().x() - m_mouseDownPosition.x(), m_handleControlRectOff.x(),
                               m_handleControlRectOn.x());
    moveHandleTo(x);
}

void TMSliderNeoControl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const bool handlePressed = m_controlState == TMSliderControlState::kTMSliderControlState_Active;
    m_controlState = TMSliderControlState::kTMSliderControlState_Inactive;
    bool value = m_state;
    if (handlePressed && m_hasDragged) {
        const qreal x = m_handleControlRect.x();
        // On the large switch the on handle rests at 38 and the limit is 80 - 44 - 10 = 26: x = 26
        // stays on, 25 turns off. From the off end, x must exceed 10.
        value = m_state ? !(x < width() - m_handleControlRect.width() - kReleaseMargin) : x > kReleaseMargin;
    } else if (handlePressed) {
        value = !m_state;
    } else if (m_wellPressSide) {
        value = *m_wellPressSide;
    }
    m_wellPressSide.reset();
    // Called even when the value is unchanged, since a handle dragged only part of the way has to
    // return to its end.
    setState(value);
}

void TMSliderNeoControl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        setState(!m_state);
        return;
    }
    QWidget::keyPressEvent(event);
}
