#pragma once

#include <QLabel>

// A label of the sync pane that takes the strong text colour (white on a
// dark desktop, black on a light one) when the mouse enters it, unless it is
// selected; the colour stays after the mouse leaves.
class QVSpaceNeoTextField : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected) { m_selected = selected; }

protected:
    void enterEvent(QEnterEvent* event) override;

private:
    bool m_selected = false;
};
