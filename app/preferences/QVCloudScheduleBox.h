#pragma once

#include "app/preferences/QVScheduleSettings.h"

#include <QGroupBox>

#include <array>

class QComboBox;
class QRadioButton;
class QTimeEdit;
class QCheckBox;
class TMSliderNeoControlSmall;

// The cloud schedule of the scheduler pane: on or off, the days on which the
// backup may run, and its hours, either one window for every day or a window
// per weekday. The type is its own state (not the enabled state of a
// control), so a time change always reaches the window of the type shown.
class QVCloudScheduleBox : public QGroupBox {
    Q_OBJECT
public:
    explicit QVCloudScheduleBox(QWidget* parent = nullptr);

    // Shows the cloud part of `settings`; weekday lists shorter than a week are padded.
    void setSettings(const QVScheduleSettings& settings);
    // Puts the cloud part of the form into `settings`.
    void applyTo(QVScheduleSettings& settings) const;

    TMSliderNeoControlSmall* onOffSwitch() const { return m_switch; }
    QRadioButton* sameEveryDay() const { return m_sameEveryDay; }
    QRadioButton* perWeekday() const { return m_perWeekday; }
    QCheckBox* dayButton(int day) const { return m_days[size_t(day)]; }
    QComboBox* shownDay() const { return m_shownDay; }
    QTimeEdit* startTime() const { return m_start; }
    QTimeEdit* stopTime() const { return m_stop; }

private:
    void showWindow();
    void storeStart();
    void storeStop();
    void enableByState();

    TMSliderNeoControlSmall* m_switch = nullptr;
    QRadioButton* m_sameEveryDay = nullptr;
    QRadioButton* m_perWeekday = nullptr;
    std::array<QCheckBox*, QRScheduleConfig::kWeekdays> m_days{};
    QComboBox* m_shownDay = nullptr;
    QTimeEdit* m_start = nullptr;
    QTimeEdit* m_stop = nullptr;
    QString m_everyDayStart;
    QString m_everyDayStop;
    QStringList m_dayStarts;
    QStringList m_dayStops;
    bool m_showing = false;
};
