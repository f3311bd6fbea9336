#pragma once

#include <QWidget>

class QSlider;

// The icon size of a grid: a slider between a "smallest" and a "largest"
// button. sizeChosen() tells the user's choice; setSize() does not.
class IconSizeControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumIconSize = 32;
    static constexpr int kMaximumIconSize = 256;

    explicit IconSizeControl(QWidget* parent = nullptr);

    // The size within the range, as shown.
    int setSize(int size);
    int size() const;
    QSlider* slider() const { return m_slider; }

signals:
    void sizeChosen(int size);

private:
    QSlider* m_slider;
};
