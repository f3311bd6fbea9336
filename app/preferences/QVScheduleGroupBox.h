#pragma once

#include "app/preferences/QVScheduleSettings.h"

#include <QGroupBox>

class QCheckBox;
class QLabel;
class QRadioButton;
class QSlider;
class QTimeEdit;
class TMSliderNeoControlSmall;

// One hourly-or-daily schedule of the scheduler pane (local backup, clone):
// on or off, every few hours with an optional quiet period, or once a day
// within a window. Turning the switch off disables the group's controls.
class QVScheduleGroupBox : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int kMaximumIntervalHours = 24;

    QVScheduleGroupBox(const QString& title, const QString& identifier, QWidget* parent = nullptr);

    void setGroup(const QVScheduleSettings::Group& group);
    QVScheduleSettings::Group group() const;

    TMSliderNeoControlSmall* onOffSwitch() const { return m_switch; }
    QRadioButton* hourlyButton() const { return m_hourly; }
    QRadioButton* dailyButton() const { return m_daily; }
    QSlider* frequencySlider() const { return m_slider; }
    QLabel* frequencyLabel() const { return m_label; }
    QCheckBox* skipBetween() const { return m_skip; }
    QTimeEdit* dailyStart() const { return m_dailyStart; }

    // "Back up every 3 hours".
    static QString frequencyText(int hours);

private:
    void enableByState();

    TMSliderNeoControlSmall* m_switch = nullptr;
    QRadioButton* m_hourly = nullptr;
    QRadioButton* m_daily = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_label = nullptr;
    QCheckBox* m_skip = nullptr;
    QTimeEdit* m_skipStart = nullptr;
    QTimeEdit* m_skipEnd = nullptr;
    QTimeEdit* m_dailyStart = nullptr;
    QTimeEdit* m_dailyEnd = nullptr;
};
