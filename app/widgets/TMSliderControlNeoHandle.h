#pragma once

#include <QWidget>

// The slider's handle: drawn at rest or pressed. Presses, drags and releases
// pass through it to the slider, which tests the handle's frame itself.
class TMSliderControlNeoHandle : public QWidget {
    Q_OBJECT
public:
    explicit TMSliderControlNeoHandle(QWidget* parent = nullptr);

    void setPressed(bool pressed);
    bool isPressed() const { return m_pressed; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_pressed = false;
};
