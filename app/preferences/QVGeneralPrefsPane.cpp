/*
 * Builds the form for the service address, debug logging and e-mail reports, with a reset button
 * beside each. setGeneral and general carry only the address and the debug switch; the report
 * settings go through the box returned by notifications. A reset changes the form alone, so
 * nothing is stored until a caller reads the values and saves them.
 */
#include "QVGeneralPrefsPane.h"

#include "app/preferences/QVNotificationBox.h"
#include "app/preferences/QVResetButtons.h"
#include "app/widgets/TMSliderNeoControlSmall.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

QVGeneralPrefsPane::QVGeneralPrefsPane(QString defaultAddress, QWidget* parent)
    : QWidget(parent), m_defaultAddress(std::move(defaultAddress))
{
    setObjectName(QStringLiteral("quarnDriveView"));
    m_resets = new QVResetButtons(this);
    m_address = QVResetButtons::addressField(QStringLiteral("quarnVaskApiUrl"), m_defaultAddress);
    m_debug = new TMSliderNeoControlSmall;
    m_debug->setObjectName(QStringLiteral("debugLogOnOffSlider"));
    m_debug->setAccessibleName(tr("Debug logging on or off"));
    m_notifications = new QVNotificationBox;
    // The button is made here, with this pane's tag and action, but the box places it in its own
    // switch row.
    m_notifications->setResetButton(m_resets->make(kResetReports, [this] { m_notifications->resetToDefault(); }));

    auto* service = new QGroupBox(tr("Service"));
    auto* form = new QFormLayout(service);
    form->addRow(tr("Address:"), QVResetButtons::row({m_address, m_resets->make(kResetAddress, [this] {
                                                          m_address->setText(m_defaultAddress);
                                                      })}));
    form->addRow(tr("Debug logging:"),
                 QVResetButtons::row({m_debug, m_resets->make(kResetDebugLog, [this] { m_debug->setState(false); })}));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(service);
    layout->addWidget(m_notifications);
    layout->addStretch();
}

void QVGeneralPrefsPane::setGeneral(const QVMainSettings::General& general)
{
    m_address->setText(general.apiAddress);
    // Returns the cursor to the start, so that an address too long for the field shows its
    // beginning.
    m_address->setCursorPosition(0);
    m_debug->setState(general.debugLog);
}

QVMainSettings::General QVGeneralPrefsPane::general() const
{
    // The order must match the members of General. Surrounding spaces are dropped, but the address
    // is not checked here.
    return {m_address->text().trimmed(), m_debug->state()};
}
