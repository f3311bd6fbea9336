/*
 * Shows one schedule group as a form and gives it back as a value. setGroup() fills the controls
 * and group() reads them, so the controls are the sole copy of the state and what they cannot hold
 * is changed on the way through. The label follows the slider, and the switch greys out the other
 * controls through enableByState().
 */
#include "QVScheduleGroupBox.h"

#include "app/preferences/QVScheduleTimes.h"
#include "app/widgets/TMSliderNeoControlSmall.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QTimeEdit>

namespace {

QTimeEdit* timeEdit()
{
    auto* edit = new QTimeEdit;
    edit->setDisplayFormat(scheduletimes::kFormat);
    return edit;
}

QWidget* pair(QWidget* first, const QString& between, QWidget* second)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(first);
    layout->addWidget(new QLabel(between));
    layout->addWidget(second);
    layout->addStretch();
    return row;
}

} // namespace

QVScheduleGroupBox::QVScheduleGroupBox(const QString& title, const QString& identifier, QWidget* parent)
    : QGroupBox(title, parent)
{
    m_switch = new TMSliderNeoControlSmall;
    m_switch->setObjectName(identifier + QStringLiteral("SchedulerOnOffSlider"));
    m_switch->setAccessibleName(tr("%1 on or off").arg(title));
    m_hourly = new QRadioButton(tr("Every few hours"));
    m_daily = new QRadioButton(tr("Once a day"));
    auto* kinds = new QButtonGroup(this);
    kinds->addButton(m_hourly);
    kinds->addButton(m_daily);
    m_slider = new QSlider(Qt::Horizontal);
    // Moving the minimum to 1 lifts the slider off its initial 0. The signal is not connected yet,
    // which is why the label gets its first text by hand further down.
    m_slider->setRange(int(QVScheduleSettings::kMinimumIntervalHours), kMaximumIntervalHours);
    m_label = new QLabel;
    m_skip = new QCheckBox(tr("Skip between"));
    m_skipStart = timeEdit();
    m_skipEnd = timeEdit();
    m_dailyStart = timeEdit();
    m_dailyEnd = timeEdit();

    auto* form = new QFormLayout(this);
    form->addRow(tr("Scheduled:"), m_switch);
    form->addRow(m_hourly);
    form->addRow(m_slider);
    form->addRow(m_label);
    form->addRow(pair(m_skip, QString(), pair(m_skipStart, tr("and"), m_skipEnd)));
    form->addRow(m_daily);
    form->addRow(tr("Between:"), pair(m_dailyStart, tr("and"), m_dailyEnd));

    connect(m_slider, &QSlider::valueChanged, this, [this](int hours) { m_label->setText(frequencyText(hours)); });
    connect(m_switch, &TMSliderNeoControl::action, this, &QVScheduleGroupBox::enableByState);
    m_label->setText(frequencyText(m_slider->value()));
    enableByState();
}

QString QVScheduleGroupBox::frequencyText(int hours)
{
    return hours == 1 ? tr("Back up every hour") : tr("Back up every %1 hours").arg(hours);
}

void QVScheduleGroupBox::setGroup(const QVScheduleSettings::Group& group)
{
    // An exclusive group refuses to uncheck its checked button, so for a daily schedule this call
    // may do nothing and it is the next one that moves the mark.
    m_hourly->setChecked(group.hourly);
    m_daily->setChecked(!group.hourly);
    // The slider limits the value to its range: a stored 48 shows as 24, and group() then returns
    // 24.
    m_slider->setValue(int(group.intervalHours));
    m_skip->setChecked(group.skipActive);
    // An unreadable time becomes the current time here, and group() returns that time, not the
    // original text.
    m_dailyStart->setTime(scheduletimes::parse(group.dailyStart));
    m_dailyEnd->setTime(scheduletimes::parse(group.dailyEnd));
    m_skipStart->setTime(scheduletimes::parse(group.skipStart));
    m_skipEnd->setTime(scheduletimes::parse(group.skipEnd));
    m_switch->setState(group.on);
}

QVScheduleSettings::Group QVScheduleGroupBox::group() const
{
    QVScheduleSettings::Group group;
    group.on = m_switch->state();
    group.hourly = m_hourly->isChecked();
    group.intervalHours = m_slider->value();
    group.skipActive = m_skip->isChecked();
    group.dailyStart = scheduletimes::format(m_dailyStart->time());
    group.dailyEnd = scheduletimes::format(m_dailyEnd->time());
    group.skipStart = scheduletimes::format(m_skipStart->time());
    group.skipEnd = scheduletimes::format(m_skipEnd->time());
    return group;
}

// The switch itself is left out of the list, so a group that is off can be turned on again. The
// choice between hourly and daily has no effect on which controls are enabled.
void QVScheduleGroupBox::enableByState()
{
    const bool on = m_switch->state();
    for (QWidget* control : std::initializer_list<QWidget*>{m_hourly, m_daily, m_slider, m_skip, m_skipStart, m_skipEnd,
                                                             m_dailyStart, m_dailyEnd})
        control->setEnabled(on);
}
