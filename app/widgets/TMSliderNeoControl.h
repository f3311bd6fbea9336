#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <optional>

class QVariantAnimation;
class TMSliderControlNeoHandle;

enum class TMSliderControlState { kTMSliderControlState_Inactive = 0, kTMSliderControlState_Active = 1 };

// An on/off switch drawn as a well with a handle at its left (off) or right
// (on) end. A click on the handle toggles it; the handle can be dragged and
// snaps to the nearer end on release (within a margin of its starting end); a
// click on the well outside the handle sets the side that was clicked. Space
// toggles it from the keyboard. Every setState() moves the handle (animated
// while shown) and emits action(), also when the value stays the same.
//
// Coordinates of the frames are the widget's own (y down); only x matters to
// the switch's logic.
class TMSliderNeoControl : public QWidget {
    Q_OBJECT
public:
    // How far (points) a dragged handle may leave its end and still snap back.
    static constexpr qreal kReleaseMargin = 10.0;
    static constexpr int kAnimationMs = 150;

    // The frames of the handle at both ends for the current width.
    struct HandleGeometry {
        qreal offX;
        qreal onInset; // the on frame's x is width - onInset
        QSizeF size;
    };

    explicit TMSliderNeoControl(QWidget* parent = nullptr);

    bool state() const { return m_state; }
    void setState(bool flag);

    std::optional<TMSliderControlState> controlState() const { return m_controlState; }
    QRectF handleControlRect() const { return m_handleControlRect; }
    QRectF handleControlRectOn() const { return m_handleControlRectOn; }
    QRectF handleControlRectOff() const { return m_handleControlRectOff; }
    TMSliderControlNeoHandle* sliderHandleView() const { return m_sliderHandleView; }

    QSize sizeHint() const override;

signals:
    void action();

protected:
    explicit TMSliderNeoControl(const HandleGeometry& geometry, QSize preferredSize, QWidget* parent);

    virtual void drawSliderWell(QPainter& painter);
    // Fills the well's rounded shape in its off colour; answers the shape.
    QPainterPath fillWell(QPainter& painter, const QRectF& well) const;
    void updateHandleImage();
    void layoutHandleRects();
    // How far the handle has travelled from the off end to the on end, 0 to 1.
    qreal travel() const;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void moveHandleTo(qreal x);
    void drawFocus(QPainter& painter);

    HandleGeometry m_geometry;
    QSize m_preferredSize;
    TMSliderControlNeoHandle* m_sliderHandleView = nullptr;
    QVariantAnimation* m_animation = nullptr;
    QRectF m_handleControlRect;
    QRectF m_handleControlRectOn;
    QRectF m_handleControlRectOff;
    QPointF m_mouseDownPosition;
    std::optional<TMSliderControlState> m_controlState;
    // A press on the well outside the handle: the side it landed on (true: on).
    std::optional<bool> m_wellPressSide;
    bool m_hasDragged = false;
    bool m_state = false;
};
