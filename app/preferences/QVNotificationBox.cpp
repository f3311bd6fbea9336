/*
 * Shows a QVNotificationSettings as a form and builds one again from the form. The values are not
 * checked here: the day and percentage fields hold free text that settings passes on as typed.
 * Numbers of notices that are off do not replace what the fields hold. The reset button comes from
 * outside and is put into a row that the constructor prepares.
 */
#include "QVNotificationBox.h"

#include "app/widgets/TMSliderNeoControlSmall.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace {

const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm");
constexpr int kNumberFieldWidth = 60;

// Lays out one notice, with its number and unit if it has one. With a null `number` the row holds
// only the check box, and `unit` is ignored.
QWidget* optionRow(QCheckBox* option, QLineEdit* number, const QString& unit)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(option);
    if (number) {
        number->setMaximumWidth(kNumberFieldWidth);
        layout->addWidget(number);
        layout->addWidget(new QLabel(unit));
    }
    layout->addStretch();
    return row;
}

} // namespace

QVNotificationBox::QVNotificationBox(QWidget* parent) : QGroupBox(tr("E-mail reports"), parent)
{
    m_switch = new TMSliderNeoControlSmall;
    m_switch->setObjectName(QStringLiteral("notifyOnOffSlider"));
    m_switch->setAccessibleName(tr("E-mail reports on or off"));
    m_recipients = new QLineEdit;
    m_recipients->setPlaceholderText(tr("name@example.com, another@example.com"));
    m_completed = new QCheckBox(tr("When a backup completes"));
    m_noBackup = new QCheckBox(tr("When no backup has run for"));
    // The 7 here and the 95 below are starting values; setSettings replaces them only when the
    // notice in question is on.
    m_noBackupDays = new QLineEdit(QStringLiteral("7"));
    m_storage = new QCheckBox(tr("When the used storage reaches"));
    m_storagePercent = new QLineEdit(kDefaultPercent);
    m_kind = new QComboBox;
    // Each item carries its Kind as data, and reading and selecting go by that data, so items can
    // be reordered or translated freely.
    m_kind->addItem(tr("Daily"), int(QVNotificationSettings::Kind::Daily));
    m_kind->addItem(tr("Weekly"), int(QVNotificationSettings::Kind::Weekly));
    m_kind->addItem(tr("Monthly"), int(QVNotificationSettings::Kind::Monthly));
    m_interval = new QSpinBox;
    m_interval->setRange(1, kMaximumInterval);
    m_start = new QDateTimeEdit(QDateTime::currentDateTime());
    m_start->setDisplayFormat(kDateTimeFormat);
    m_start->setCalendarPopup(true);

    auto* form = new QFormLayout(this);
    // Kept as a member because setResetButton later adds to this row.
    m_switchRow = new QWidget;
    auto* switchRow = new QHBoxLayout(m_switchRow);
    switchRow->setContentsMargins(0, 0, 0, 0);
    switchRow->addWidget(m_switch);
    switchRow->addStretch();
    form->addRow(tr("Send reports:"), m_switchRow);
    form->addRow(tr("To:"), m_recipients);
    form->addRow(optionRow(m_completed, nullptr, QString()));
    form->addRow(optionRow(m_noBackup, m_noBackupDays, tr("days")));
    form->addRow(optionRow(m_storage, m_storagePercent, tr("percent")));
    form->addRow(tr("Repeat:"), m_kind);
    form->addRow(tr("Every:"), m_interval);
    form->addRow(tr("First report:"), m_start);
}

// Shows `settings`. An invalid start time leaves the field as it is, which at first is the moment
// the box was made.
void QVNotificationBox::setSettings(const QVNotificationSettings& settings)
{
    m_recipients->setText(settings.emails.join(QStringLiteral(", ")));
    m_completed->setChecked(settings.completedNotice);
    m_noBackup->setChecked(settings.noBackupNotice);
    // Takes the number only for a notice that is on, so the field otherwise keeps a usable
    // suggestion for when the user ticks the option.
    if (settings.noBackupNotice)
        m_noBackupDays->setText(settings.noBackupDays);
    m_storage->setChecked(settings.storageNotice);
    if (settings.storageNotice)
        m_storagePercent->setText(settings.storagePercent);
    m_kind->setCurrentIndex(m_kind->findData(int(settings.kind)));
    // The spin box limits the value to 1 to 12, so an interval of 20 appears as 12 and is read
    // back as 12.
    m_interval->setValue(settings.interval);
    if (settings.startTime.isValid())
        m_start->setDateTime(settings.startTime);
    m_switch->setState(settings.reportsOn);
}

QVNotificationSettings QVNotificationBox::settings() const
{
    QVNotificationSettings settings;
    for (const QString& address : m_recipients->text().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // SkipEmptyParts drops parts with no characters at all, but not those made of spaces. From
        // "a, ,b" the split gives "a", " " and "b", and this test removes the middle one.
        if (!address.trimmed().isEmpty())
            settings.emails << address.trimmed();
    }
    settings.reportsOn = m_switch->state();
    settings.completedNotice = m_completed->isChecked();
    settings.noBackupNotice = m_noBackup->isChecked();
    // The number is handed over even when its notice is off, so a reader has to look at the notice
    // flag first.
    settings.noBackupDays = m_noBackupDays->text();
    settings.storageNotice = m_storage->isChecked();
    settings.storagePercent = m_storagePercent->text();
    // The data holds the Kind as an int, put there by the constructor, so the cast turns it back
    // into the same value.
    settings.kind = QVNotificationSettings::Kind(m_kind->currentData().toInt());
    settings.interval = m_interval->value();
    settings.startTime = m_start->dateTime();
    return settings;
}

void QVNotificationBox::setResetButton(QWidget* button)
{
    // The cast relies on the constructor having given this row a QHBoxLayout; change both
    // together.
    auto* row = static_cast<QHBoxLayout*>(m_switchRow->layout());
    // Position 1 lies between the switch at 0 and the stretch, which keeps the button next to the
    // switch instead of at the far edge.
    row->insertWidget(1, button);
}

// Only the switch changes; recipients, notices and times stay in the form, so turning the reports
// on again brings them back.
void QVNotificationBox::resetToDefault()
{
    m_switch->setState(false);
}
