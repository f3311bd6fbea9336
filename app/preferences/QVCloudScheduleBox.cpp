/*
 * Edits the cloud schedule with a single pair of time fields that stands for several windows. The
 * windows themselves are kept as text, one for every day and one per weekday, and the fields show
 * whichever the chosen type and day select. showWindow copies from the text to the fields, and
 * storeStart and storeStop copy an edit back to the same place. setSettings fills the text before
 * it refreshes the fields, and applyTo reads the text, so windows that are not on show are saved
 * too.
 */
#include "QVCloudScheduleBox.h"

#include "app/preferences/QVScheduleTimes.h"
#include "app/widgets/TMSliderNeoControlSmall.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QRadioButton>
#include <QTimeEdit>
#include <QCheckBox>

namespace {

const QString kDefaultStart = QStringLiteral("06:00");
const QString kDefaultStop = QStringLiteral("18:00");

// Brings a list to exactly one time per weekday: extra entries are cut, missing or empty ones
// become `fill`, and each is parsed and formatted again so that all share one notation. With a
// fill of 06:00, the list {"08:00", ""} means 08:00 on the first day and 06:00 on all the others.
QStringList week(QStringList times, const QString& fill)
{
    times = times.mid(0, QRScheduleConfig::kWeekdays);
    while (times.size() < QRScheduleConfig::kWeekdays)
        times << fill;
    for (QString& time : times)
        time = scheduletimes::format(scheduletimes::parse(time.isEmpty() ? fill : time));
    return times;
}

} // namespace

// The controls are made without a parent; adding them to the layouts gives them one, so Qt deletes
// them together with the box.
QVCloudScheduleBox::QVCloudScheduleBox(QWidget* parent) : QGroupBox(tr("Cloud backup"), parent)
{
    m_switch = new TMSliderNeoControlSmall;
    m_switch->setObjectName(QStringLiteral("cloudSchedulerOnOffSlider"));
    m_switch->setAccessibleName(tr("Cloud backup schedule on or off"));
    m_sameEveryDay = new QRadioButton(tr("The same hours every day"));
    m_perWeekday = new QRadioButton(tr("Hours for each day"));
    // The group makes the two types exclusive, so checking one unchecks the other.
    auto* kinds = new QButtonGroup(this);
    kinds->addButton(m_sameEveryDay);
    kinds->addButton(m_perWeekday);
    m_sameEveryDay->setChecked(true);

    auto* days = new QWidget;
    auto* dayRow = new QHBoxLayout(days);
    dayRow->setContentsMargins(0, 0, 0, 0);
    m_shownDay = new QComboBox;
    const QLocale locale;
    // QLocale numbers the days from 1 for Monday, hence day + 1. Index 0 is therefore Monday in
    // m_days, in the combo box and in the lists of times, and the three must keep the same order.
    for (int day = 0; day < QRScheduleConfig::kWeekdays; ++day) {
        const QString name = locale.dayName(day + 1, QLocale::ShortFormat);
        auto* button = new QCheckBox;
        button->setText(name);
        button->setAccessibleName(locale.dayName(day + 1));
        m_days[size_t(day)] = button;
        dayRow->addWidget(button);
        m_shownDay->addItem(locale.dayName(day + 1));
    }
    dayRow->addStretch();
    m_start = new QTimeEdit;
    m_stop = new QTimeEdit;
    for (QTimeEdit* edit : {m_start, m_stop})
        edit->setDisplayFormat(scheduletimes::kFormat);
    auto* hours = new QWidget;
    auto* hoursRow = new QHBoxLayout(hours);
    hoursRow->setContentsMargins(0, 0, 0, 0);
    hoursRow->addWidget(m_start);
    hoursRow->addWidget(new QLabel(tr("to")));
    hoursRow->addWidget(m_stop);
    hoursRow->addStretch();

    auto* form = new QFormLayout(this);
    form->addRow(tr("Scheduled:"), m_switch);
    form->addRow(tr("Days:"), days);
    form->addRow(m_sameEveryDay);
    form->addRow(m_perWeekday);
    form->addRow(tr("Hours of:"), m_shownDay);
    form->addRow(tr("Back up from:"), hours);

    connect(m_switch, &TMSliderNeoControl::action, this, &QVCloudScheduleBox::enableByState);
    // Listening to one of the two buttons is enough: they are exclusive, so a change of type
    // toggles this one either way.
    connect(m_perWeekday, &QRadioButton::toggled, this, [this] {
        enableByState();
        showWindow();
    });
    connect(m_shownDay, &QComboBox::currentIndexChanged, this, &QVCloudScheduleBox::showWindow);
    connect(m_start, &QTimeEdit::timeChanged, this, &QVCloudScheduleBox::storeStart);
    connect(m_stop, &QTimeEdit::timeChanged, this, &QVCloudScheduleBox::storeStop);
    // Fills the texts and weekday lists, which are still empty here. storeStart and storeStop
    // index those lists, so they need a full week before the user can edit a time.
    setSettings(QVScheduleSettings{});
}

// Empty hours become 06:00 and 18:00. The texts and lists are set before the combo box and type
// change, because those changes can call showWindow, which reads them.
void QVCloudScheduleBox::setSettings(const QVScheduleSettings& settings)
{
    m_everyDayStart = scheduletimes::format(scheduletimes::parse(settings.cloudStart.isEmpty() ? kDefaultStart : settings.cloudStart));
    m_everyDayStop = scheduletimes::format(scheduletimes::parse(settings.cloudEnd.isEmpty() ? kDefaultStop : settings.cloudEnd));
    m_dayStarts = week(settings.cloudDayStarts, kDefaultStart);
    m_dayStops = week(settings.cloudDayEnds, kDefaultStop);
    for (int day = 0; day < QRScheduleConfig::kWeekdays; ++day)
        m_days[size_t(day)]->setChecked(settings.cloudDays[size_t(day)]);
    m_shownDay->setCurrentIndex(0);
    (settings.cloudPerWeekday ? m_perWeekday : m_sameEveryDay)->setChecked(true);
    // Needed even though the two changes above can refresh the fields: when neither the day nor
    // the type actually changes, Qt sends no signal and the old times would stay on show.
    showWindow();
    m_switch->setState(settings.cloudOn);
}

// Writes both the everyday window and the weekday windows whatever the type, so the hours of the
// type not in use survive a save and return when the user switches back.
void QVCloudScheduleBox::applyTo(QVScheduleSettings& settings) const
{
    settings.cloudOn = m_switch->state();
    settings.cloudPerWeekday = m_perWeekday->isChecked();
    for (int day = 0; day < QRScheduleConfig::kWeekdays; ++day)
        settings.cloudDays[size_t(day)] = m_days[size_t(day)]->isChecked();
    settings.cloudStart = m_everyDayStart;
    settings.cloudEnd = m_everyDayStop;
    settings.cloudDayStarts = m_dayStarts;
    settings.cloudDayEnds = m_dayStops;
}

// Loads the time fields from the window that the type and the shown day select.
void QVCloudScheduleBox::showWindow()
{
    // setTime sends timeChanged, which calls the store methods. The flag makes them return at
    // once, so only edits made in the fields are written back.
    m_showing = true;
    const int day = m_shownDay->currentIndex();
    const bool perDay = m_perWeekday->isChecked();
    m_start->setTime(scheduletimes::parse(perDay ? m_dayStarts.value(day) : m_everyDayStart));
    m_stop->setTime(scheduletimes::parse(perDay ? m_dayStops.value(day) : m_everyDayStop));
    m_showing = false;
}

// Puts the edited start into the window on show. With hours per day and Wednesday shown (index 2),
// a change to 08:30 alters m_dayStarts[2] and nothing else; with the same hours every day it
// alters m_everyDayStart.
void QVCloudScheduleBox::storeStart()
{
    if (m_showing)
        return;
    (m_perWeekday->isChecked() ? m_dayStarts[m_shownDay->currentIndex()] : m_everyDayStart) =
        scheduletimes::format(m_start->time());
}

// Counterpart of storeStart for the end of the window. It must select its target in the same way
// as showWindow, or an edit would land in a window other than the one shown.
void QVCloudScheduleBox::storeStop()
{
    if (m_showing)
        return;
    (m_perWeekday->isChecked() ? m_dayStops[m_shownDay->currentIndex()] : m_everyDayStop) =
        scheduletimes::format(m_stop->time());
}

// The switch itself is not disabled here, since it is the way to turn the schedule on again.
void QVCloudScheduleBox::enableByState()
{
    const bool on = m_switch->state();
    for (QCheckBox* day : m_days)
        day->setEnabled(on);
    for (QWidget* control : std::initializer_list<QWidget*>{m_sameEveryDay, m_perWeekday, m_start, m_stop})
        control->setEnabled(on);
    // Choosing a day makes sense only with hours per day, so this control needs both conditions.
    m_shownDay->setEnabled(on && m_perWeekday->isChecked());
}
