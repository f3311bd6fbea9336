#pragma once

#include "app/preferences/QVMainSettings.h"

#include <QWidget>

class QLineEdit;
class QVNotificationBox;
class QVResetButtons;
class TMSliderNeoControlSmall;

// The general pane of the preferences window: the address of the service's
// API, debug logging and the e-mailed reports.
class QVGeneralPrefsPane : public QWidget {
    Q_OBJECT
public:
    // Tags of the reset buttons.
    static constexpr int kResetAddress = 23;
    static constexpr int kResetDebugLog = 45;
    static constexpr int kResetReports = 48;

    QVGeneralPrefsPane(QString defaultAddress, QWidget* parent = nullptr);

    void setGeneral(const QVMainSettings::General& general);
    QVMainSettings::General general() const;

    QLineEdit* addressField() const { return m_address; }
    TMSliderNeoControlSmall* debugSwitch() const { return m_debug; }
    QVNotificationBox* notifications() const { return m_notifications; }
    QVResetButtons* resets() const { return m_resets; }

private:
    QString m_defaultAddress;
    QLineEdit* m_address = nullptr;
    TMSliderNeoControlSmall* m_debug = nullptr;
    QVNotificationBox* m_notifications = nullptr;
    QVResetButtons* m_resets = nullptr;
};
