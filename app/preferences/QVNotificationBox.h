#pragma once

#include "app/preferences/QVNotificationSettings.h"

#include <QGroupBox>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QSpinBox;
class TMSliderNeoControlSmall;

// The e-mailed backup reports of the general pane: on or off, the
// recipients, the notices a report carries, and when reports go out.
class QVNotificationBox : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int kMaximumInterval = 12;
    static inline const QString kDefaultPercent = QStringLiteral("95");

    explicit QVNotificationBox(QWidget* parent = nullptr);

    void setSettings(const QVNotificationSettings& settings);
    QVNotificationSettings settings() const;
    // Turns the reports off (the reset of the general pane).
    void resetToDefault();
    // Puts the reset button beside the on/off switch.
    void setResetButton(QWidget* button);

    TMSliderNeoControlSmall* onOffSwitch() const { return m_switch; }
    QLineEdit* recipients() const { return m_recipients; }
    QCheckBox* completedOption() const { return m_completed; }
    QCheckBox* noBackupOption() const { return m_noBackup; }
    QLineEdit* noBackupDays() const { return m_noBackupDays; }
    QCheckBox* storageOption() const { return m_storage; }
    QLineEdit* storagePercent() const { return m_storagePercent; }
    QComboBox* kind() const { return m_kind; }
    QSpinBox* interval() const { return m_interval; }
    QDateTimeEdit* startTime() const { return m_start; }

private:
    TMSliderNeoControlSmall* m_switch = nullptr;
    QWidget* m_switchRow = nullptr;
    QLineEdit* m_recipients = nullptr;
    QCheckBox* m_completed = nullptr;
    QCheckBox* m_noBackup = nullptr;
    QLineEdit* m_noBackupDays = nullptr;
    QCheckBox* m_storage = nullptr;
    QLineEdit* m_storagePercent = nullptr;
    QComboBox* m_kind = nullptr;
    QSpinBox* m_interval = nullptr;
    QDateTimeEdit* m_start = nullptr;
};
