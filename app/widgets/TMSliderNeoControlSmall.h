#pragma once

#include "app/widgets/TMSliderNeoControl.h"

// The small switch: its well turns from the off look to the on look as the
// handle travels right.
class TMSliderNeoControlSmall : public TMSliderNeoControl {
    Q_OBJECT
public:
    explicit TMSliderNeoControlSmall(QWidget* parent = nullptr);

    // How strongly the on well shows over the off well now, 0 to 1.
    qreal sliderWellOnOpacity() const { return travel(); }

protected:
    void drawSliderWell(QPainter& painter) override;
};
