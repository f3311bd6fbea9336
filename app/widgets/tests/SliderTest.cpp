// The slider switch: presses, drags and where a release snaps to, clicks on
// the well, the keyboard, and the action every setState() sends.
#include "app/widgets/TMSliderNeoControl.h"
#include "app/widgets/TMSliderNeoControlSmall.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

enum class Variant { Large, Small };

// Both variants come back as the base type, so one test body can run on either.
std::unique_ptr<TMSliderNeoControl> makeSlider(Variant variant)
{
    if (variant == Variant::Small)
        return std::make_unique<TMSliderNeoControlSmall>();
    return std::make_unique<TMSliderNeoControl>();
}

void send(QWidget* widget, QEvent::Type type, QPointF position, Qt::MouseButtons buttons)
{
    // A move event names no button of its own; the ones held down are passed in `buttons`.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, position, widget->mapToGlobal(position), button, buttons, Qt::NoModifier);
    // Delivery is synchronous: the slider has handled the event on return, so a local event object
    // is enough.
    QApplication::sendEvent(widget, &event);
}

// Presses the handle in its middle and moves it by dx (no move when dx is 0).
QPointF pressAndDrag(TMSliderNeoControl& slider, qreal dx)
{
    // Read from the current frame, so the press hits the handle at whichever end it rests.
    const QPointF start = slider.handleControlRect().center();
    send(&slider, QEvent::MouseButtonPress, start, Qt::LeftButton);
    const QPointF end = start + QPointF(dx, 0);
    if (dx != 0)
        send(&slider, QEvent::MouseMove, end, Qt::LeftButton);
    // This is the pointer's place, which can lie far beyond the point where the handle was
    // stopped.
    return end;
}

// The slider decides from the handle's frame and what the press recorded, so the position given
// here does not affect the result.
void release(TMSliderNeoControl& slider, QPointF at) { send(&slider, QEvent::MouseButtonRelease, at, Qt::NoButton); }

void click(TMSliderNeoControl& slider, QPointF at)
{
    send(&slider, QEvent::MouseButtonPress, at, Qt::LeftButton);
    release(slider, at);
}

// Most cases come in pairs around a snap limit. The limit is a handle position, not a distance
// dragged: the large handle rests 2 points beyond the widget's edge and so has 12 points of slack,
// the small one 10.
TEST(SliderTest, ADraggedHandleSnapsByWhereItIsReleased)
{
    struct Case {
        const char* name;
        Variant variant;
        bool on;
        qreal dx;
        bool expected;
    };
    // Large and on: 38 - 12 = 26 equals the limit 80 - 44 - 10 and stays on, while 13 points give
    // 25. Small and on: 19 - 10 = 9 equals 46 - 27 - 10. Large and off: -2 + 12 = 10 does not
    // exceed the margin, 10.5 does.
    const Case cases[] = {
        {"large on, 12 points left stays on", Variant::Large, true, -12, true},
        {"large on, 13 points left turns off", Variant::Large, true, -13, false},
        {"small on, 10 points left stays on", Variant::Small, true, -10, true},
        {"small on, 11 points left turns off", Variant::Small, true, -11, false},
        {"large off, released at x 10 stays off", Variant::Large, false, 12, false},
        {"large off, released at x 10.5 turns on", Variant::Large, false, 12.5, true},
        {"small off, released at x 10 stays off", Variant::Small, false, 10, false},
        {"small off, released at x 10.5 turns on", Variant::Small, false, 10.5, true},
        {"large off, dragged past the right end turns on", Variant::Large, false, 500, true},
        {"small on, dragged past the left end turns off", Variant::Small, true, -500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto slider = makeSlider(c.variant);
        // The slider is not shown, so setState() places the handle at its end at once and the drag
        // starts from a settled frame.
        slider->setState(c.on);
        const QPointF end = pressAndDrag(*slider, c.dx);
        // Has to be checked before the release, which makes the control inactive again.
        EXPECT_EQ(slider->controlState(), std::optional(TMSliderControlState::kTMSliderControlState_Active));
        // The handle never leaves the way between its two ends.
        EXPECT_GE(slider->handleControlRect().x(), slider->handleControlRectOff().x());
        EXPECT_LE(slider->handleControlRect().x(), slider->handleControlRectOn().x());
        release(*slider, end);
        EXPECT_EQ(slider->state(), c.expected);
        EXPECT_EQ(slider->controlState(), std::optional(TMSliderControlState::kTMSliderControlState_Inactive));
        EXPECT_EQ(slider->handleControlRect(), c.expected ? slider->handleControlRectOn() : slider->handleControlRectOff());
    }
}

TEST(SliderTest, ClicksToggleOnTheHandleAndSetTheClickedSideOnTheWell)
{
    for (Variant variant : {Variant::Large, Variant::Small}) {
        SCOPED_TRACE(variant == Variant::Large ? "large" : "small");
        auto slider = makeSlider(variant);
        // Two points from an edge is clear of a handle at the other end: the large off handle
        // spans -2 to 42 and this click lands at 78; the on handle starts at 38, well past a click
        // at 2.
        const qreal rightEnd = slider->width() - 2;
        const qreal leftEnd = 2;
        // Before the first press the control state is empty, which is not the same as inactive.
        EXPECT_FALSE(slider->controlState().has_value());
        // Each click starts from the state the previous one left, so their order matters.
        click(*slider, QPointF(rightEnd, slider->height() / 2.0));
        EXPECT_TRUE(slider->state()) << "the well right of an off handle";
        click(*slider, slider->handleControlRect().center());
        EXPECT_FALSE(slider->state()) << "the handle";
        click(*slider, slider->handleControlRect().center());
        EXPECT_TRUE(slider->state()) << "the handle again";
        click(*slider, QPointF(leftEnd, slider->height() / 2.0));
        EXPECT_FALSE(slider->state()) << "the well left of an on handle";
    }
}

TEST(SliderTest, SetStateMovesTheHandleAndAlwaysSendsTheAction)
{
    TMSliderNeoControl slider;
    QSignalSpy actions(&slider, &TMSliderNeoControl::action);
    slider.setState(true);
    EXPECT_EQ(slider.handleControlRect(), slider.handleControlRectOn());
    slider.setState(true);
    slider.setState(false);
    EXPECT_EQ(slider.handleControlRect(), slider.handleControlRectOff());
    // Three calls give three signals, including the second setState(true), which changed nothing.
    EXPECT_EQ(actions.count(), 3);
}

TEST(SliderTest, TheSmallWellTurnsToItsOnLookAsTheHandleTravels)
{
    TMSliderNeoControlSmall slider;
    EXPECT_EQ(slider.sliderWellOnOpacity(), 0.0);
    const qreal halfWay = (slider.handleControlRectOn().x() - slider.handleControlRectOff().x()) / 2;
    const QPointF end = pressAndDrag(slider, halfWay);
    // The small handle runs from 0 to 46 - 27 = 19, so the drag leaves it at 9.5, and 9.5 / 19 =
    // 0.5.
    EXPECT_DOUBLE_EQ(slider.sliderWellOnOpacity(), 0.5);
    // Half way is within the margin of the off end: the handle goes back.
    release(slider, end);
    EXPECT_EQ(slider.sliderWellOnOpacity(), 0.0);
}

TEST(SliderTest, TheKeyboardTogglesTheSwitch)
{
    TMSliderNeoControlSmall slider;
    // keyClick() sends a press and a release; the slider toggles on the press alone, so one click
    // flips it once.
    QTest::keyClick(&slider, Qt::Key_Space);
    EXPECT_TRUE(slider.state());
    QTest::keyClick(&slider, Qt::Key_Space);
    EXPECT_FALSE(slider.state());
}

TEST(SliderTest, AShownSwitchAnimatesTheHandleToItsEnd)
{
    TMSliderNeoControl slider;
    // Setting the state animates only a visible switch, so this test needs a real window on
    // screen.
    slider.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
    slider.setState(true);
    // The state is right at once, while the handle needs the animation's 150 ms; qWaitFor() keeps
    // events running until it arrives.
    EXPECT_TRUE(slider.state());
    EXPECT_TRUE(QTest::qWaitFor([&] { return slider.handleControlRect() == slider.handleControlRectOn(); }));
}

} // namespace
