/*
 * Builds one modal sheet in two forms, chosen by constructor: a volume picker or a schedule
 * editor. Each constructor creates only its own page's widgets, so the members of the other page
 * stay null and its slots must not be called. The accept button runs a slot that first copies the
 * widgets' state into selectedDisk_ or choice_ and then closes the dialog, after which the owner
 * reads the result. The Kind value ties the schedule page together, serving as grid row, button id
 * and index into kinds_.
 */
#include "clone/app/AQVVolumeSelWindowController.h"

#include "core/clonetasks/CloneSchedule.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

namespace qvclone::app {

namespace {

// The trailing 00 is literal text, so a start held as 14:30:27 is handed back as 14:30:00. The
// picker shows no seconds, and this keeps hidden ones out of the result.
constexpr const char* kStartFormat = "yyyy-MM-dd HH:mm:00";
constexpr const char* kPickerFormat = "yyyy-MM-dd HH:mm";
constexpr int kMaxHours = 24;
constexpr int kMaxRepeat = 12;
constexpr int kIconSize = 64;
constexpr int kGridSize = 120;
constexpr int kVolumePageWidth = 520;
constexpr int kVolumePageHeight = 320;

// These names are compared with the task's schedule_type and returned in the choice, so they stay
// untranslated; kindLabel gives the text for the screen.
QString kindName(AQVVolumeSelWindowController::Kind kind)
{
    switch (kind) {
    case AQVVolumeSelWindowController::Kind::Hourly: return cloneschedule::kHourly;
    case AQVVolumeSelWindowController::Kind::Daily: return cloneschedule::kDaily;
    case AQVVolumeSelWindowController::Kind::Weekly: return cloneschedule::kWeekly;
    case AQVVolumeSelWindowController::Kind::Monthly: return cloneschedule::kMonthly;
    case AQVVolumeSelWindowController::Kind::Custom: return QStringLiteral("Custom");
    }
    return cloneschedule::kHourly;
}

QString kindLabel(AQVVolumeSelWindowController::Kind kind)
{
    switch (kind) {
    case AQVVolumeSelWindowController::Kind::Hourly: return AQVVolumeSelWindowController::tr("Hourly");
    case AQVVolumeSelWindowController::Kind::Daily: return AQVVolumeSelWindowController::tr("Daily");
    case AQVVolumeSelWindowController::Kind::Weekly: return AQVVolumeSelWindowController::tr("Weekly");
    case AQVVolumeSelWindowController::Kind::Monthly: return AQVVolumeSelWindowController::tr("Monthly");
    case AQVVolumeSelWindowController::Kind::Custom: return AQVVolumeSelWindowController::tr("Once, at");
    }
    return QString();
}

// The default branch words months. Hourly takes its text from hoursText and Custom has no repeat
// control, so neither comes here.
QString repeatText(AQVVolumeSelWindowController::Kind kind, int count)
{
    using Sheet = AQVVolumeSelWindowController;
    switch (kind) {
    case Sheet::Kind::Daily: return count == 1 ? Sheet::tr("every day") : Sheet::tr("every %1 days").arg(count);
    case Sheet::Kind::Weekly: return count == 1 ? Sheet::tr("every week") : Sheet::tr("every %1 weeks").arg(count);
    default: return count == 1 ? Sheet::tr("every month") : Sheet::tr("every %1 months").arg(count);
    }
}

QString hoursText(int hours)
{
    using Sheet = AQVVolumeSelWindowController;
    return hours == 1 ? Sheet::tr("every hour") : Sheet::tr("every %1 hours").arg(hours);
}

// Must list every Kind, because onSelectRadio uses the controls of all the entries in kinds_
// without checking radio or start for null.
constexpr std::array<AQVVolumeSelWindowController::Kind, 5> kAllKinds = {AQVVolumeSelWindowController::Kind::Hourly,
    AQVVolumeSelWindowController::Kind::Daily, AQVVolumeSelWindowController::Kind::Weekly,
    AQVVolumeSelWindowController::Kind::Monthly, AQVVolumeSelWindowController::Kind::Custom};

} // namespace

AQVVolumeSelWindowController::AQVVolumeSelWindowController(bool selectSource, std::vector<VolumeFacts> volumes,
    QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(selectSource ? tr("Select Source Disk") : tr("Select Destination Disk"));
    // The model is filled before the page is built, since makeVolumePage looks at its row count to
    // decide whether to show the empty notice.
    volumeModel_.setVolumes(std::move(volumes));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(makeVolumePage(selectSource));
    layout->addWidget(makeButtons(tr("Choose"), SLOT(onSelectVolume())));
    resize(kVolumePageWidth, kVolumePageHeight);
}

AQVVolumeSelWindowController::AQVVolumeSelWindowController(const std::optional<CloneTaskData>& task,
    const QDateTime& now, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Schedule"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(makeSchedulePage(task, now));
    layout->addWidget(makeButtons(tr("Apply"), SLOT(onApplySchedule())));
}

QWidget* AQVVolumeSelWindowController::makeButtons(const QString& acceptText, const char* acceptSlot)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton* accept = buttons->addButton(acceptText, QDialogButtonBox::AcceptRole);
    accept->setDefault(true);
    // The button leads to the page's own slot instead of straight to QDialog::accept, so the
    // choice is stored before the dialog closes. Cancel skips that slot and leaves the results at
    // their defaults.
    connect(accept, SIGNAL(clicked()), this, acceptSlot);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    return buttons;
}

QWidget* AQVVolumeSelWindowController::makeVolumePage(bool selectSource)
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(selectSource ? tr("Select Source Disk") : tr("Select Destination Disk"), page));
    volumeView_ = new QListView(page);
    volumeView_->setViewMode(QListView::IconMode);
    volumeView_->setIconSize(QSize(kIconSize, kIconSize));
    volumeView_->setGridSize(QSize(kGridSize, kGridSize));
    volumeView_->setMovement(QListView::Static);
    volumeView_->setResizeMode(QListView::Adjust);
    volumeView_->setWordWrap(true);
    volumeView_->setModel(&volumeModel_);
    volumeView_->setAccessibleName(tr("Volumes"));
    connect(volumeView_, &QListView::doubleClicked, this, &AQVVolumeSelWindowController::onSelectVolume);
    layout->addWidget(volumeView_);
    if (volumeModel_.rowCount() == 0)
        layout->addWidget(new QLabel(tr("No volume can be cloned here."), page));
    return page;
}

QWidget* AQVVolumeSelWindowController::makeSchedulePage(const std::optional<CloneTaskData>& task, const QDateTime& now)
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    scheduleSwitch_ = new QCheckBox(tr("Run this task on a schedule"), page);
    scheduleSwitch_->setChecked(task && task->schedule);
    layout->addWidget(scheduleSwitch_);
    kindGroup_ = new QButtonGroup(this);
    auto* grid = new QGridLayout();
    layout->addLayout(grid);
    // A missing task or an unreadable start time both end as an invalid QDateTime, which makes the
    // rows below fall back to now.
    const QDateTime stored
        = task ? cloneschedule::fromText(task->schedule_starttime).value_or(QDateTime()) : QDateTime();
    // Hourly stays chosen when there is no task or its stored type matches no kind.
    Kind chosen = Kind::Hourly;
    for (Kind kind : kAllKinds) {
        const bool isStored = task && task->schedule_type == kindName(kind);
        if (isStored)
            chosen = kind;
        // Only the row of the stored kind takes the stored values. For a Weekly task with interval
        // 3, that row shows "every 3 weeks" and the other rows start from now with an interval of
        // 1.
        addKindRow(grid, kind, isStored && stored.isValid() ? stored : now, isStored ? task->schedule_interval : 1);
    }
    // Connected only after all rows exist, because onSelectRadio goes through every entry of
    // kinds_ and would meet null pointers in a half-built grid.
    for (const KindControls& controls : kinds_)
        connect(controls.radio, &QAbstractButton::toggled, this, &AQVVolumeSelWindowController::onSelectRadio);
    connect(scheduleSwitch_, &QCheckBox::toggled, this, &AQVVolumeSelWindowController::onSelectRadio);
    selectKind(chosen);
    onSelectRadio();
    return page;
}

// One row of the grid: the kind's radio button, how often, and from when.
void AQVVolumeSelWindowController::addKindRow(QGridLayout* grid, Kind kind, const QDateTime& start, int interval)
{
    const int row = static_cast<int>(kind);
    KindControls& controls = kinds_[static_cast<size_t>(kind)];
    controls.radio = new QRadioButton(kindLabel(kind), this);
    // The row doubles as the button id, which onApplySchedule turns back into a Kind.
    kindGroup_->addButton(controls.radio, row);
    grid->addWidget(controls.radio, row, 0);
    if (kind == Kind::Hourly) {
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setRange(1, kMaxHours);
        // Stored intervals outside the slider's range are pulled to its ends: 0 becomes 1 and 30
        // becomes 24.
        slider->setValue(std::clamp(interval, 1, kMaxHours));
        slider->setAccessibleName(tr("Hours between clones"));
        hourlyLabel_ = new QLabel(this);
        const auto showHours = [this](int hours) { hourlyLabel_->setText(hoursText(hours)); };
        connect(slider, &QSlider::valueChanged, this, showHours);
        // The value was set before the signal was connected, so the label gets its first text from
        // this direct call.
        showHours(slider->value());
        controls.repeat = slider;
        auto* box = new QHBoxLayout();
        box->addWidget(slider);
        box->addWidget(hourlyLabel_);
        grid->addLayout(box, row, 1);
    } else if (kind != Kind::Custom) {
        auto* repeat = new QComboBox(this);
        for (int count = 1; count <= kMaxRepeat; ++count)
            repeat->addItem(repeatText(kind, count), count);
        // Entries start at a count of 1, so the index is one less: interval 3 selects index 2, and
        // 20 is clamped to 12 and selects index 11. The count itself travels as item data for
        // repeatCount to read.
        repeat->setCurrentIndex(std::clamp(interval, 1, kMaxRepeat) - 1);
        repeat->setAccessibleName(tr("How often"));
        controls.repeat = repeat;
        grid->addWidget(repeat, row, 1);
    }
    // A Custom row reaches this point with its repeat pointer still null, which marks a one-off
    // run for onSelectRadio and repeatCount.
    grid->addWidget(new QLabel(kind == Kind::Custom ? QString() : tr("from"), this), row, 2);
    controls.start = new QDateTimeEdit(start, this);
    controls.start->setDisplayFormat(QLatin1String(kPickerFormat));
    controls.start->setCalendarPopup(true);
    controls.start->setAccessibleName(tr("%1 start").arg(kindLabel(kind)));
    grid->addWidget(controls.start, row, 3);
}

void AQVVolumeSelWindowController::selectVolumeRow(int row)
{
    // This only moves the highlight; selectedDisk_ stays empty until onSelectVolume runs.
    volumeView_->setCurrentIndex(volumeModel_.index(row));
}

void AQVVolumeSelWindowController::selectKind(Kind kind)
{
    // The button group is exclusive, so checking one radio unchecks the previous one, and the
    // toggled signals refresh the enabled controls.
    kinds_[static_cast<size_t>(kind)].radio->setChecked(true);
}

void AQVVolumeSelWindowController::setScheduleOn(bool on)
{
    scheduleSwitch_->setChecked(on);
}

// Only the chosen kind's controls are enabled, and none while the schedule is off.
void AQVVolumeSelWindowController::onSelectRadio()
{
    // Changing kind fires toggled twice, once for the radio going off and once for the one going
    // on. Every state is worked out afresh on each call, so the order of the two does not matter.
    const bool on = scheduleSwitch_->isChecked();
    for (size_t index = 0; index < kinds_.size(); ++index) {
        const KindControls& controls = kinds_[index];
        const bool active = on && controls.radio->isChecked();
        // Radios follow the switch alone; tying them to the checked kind would make it impossible
        // to pick another one.
        controls.radio->setEnabled(on);
        if (controls.repeat)
            controls.repeat->setEnabled(active);
        controls.start->setEnabled(active);
    }
    // Entry 0 is Hourly, whose text label is not part of KindControls and so is handled apart from
    // the loop.
    if (hourlyLabel_)
        hourlyLabel_->setEnabled(on && kinds_[0].radio->isChecked());
}

void AQVVolumeSelWindowController::onSelectVolume()
{
    const QModelIndex current = volumeView_->currentIndex();
    // With nothing highlighted the dialog stays open, so an accepted volume page always has a
    // selected disk.
    if (!current.isValid())
        return;
    // The view shows the model directly, with no sorting layer between, so its row is used as the
    // index into volumes().
    selectedDisk_ = volumeModel_.volumes()[static_cast<size_t>(current.row())];
    accept();
}

int AQVVolumeSelWindowController::repeatCount(Kind kind) const
{
    // qobject_cast gives null for a null pointer, so Custom falls through both tests to 0, the
    // interval of a one-off run.
    const QWidget* repeat = kinds_[static_cast<size_t>(kind)].repeat;
    if (const auto* slider = qobject_cast<const QSlider*>(repeat))
        return slider->value();
    if (const auto* combo = qobject_cast<const QComboBox*>(repeat))
        return combo->currentData().toInt();
    return 0;
}

void AQVVolumeSelWindowController::onApplySchedule()
{
    // checkedId is -1 when no radio is checked; raising it to 0 means Hourly and keeps the index
    // into kinds_ within range.
    const Kind kind = static_cast<Kind>(std::max(0, kindGroup_->checkedId()));
    choice_.type = kindName(kind);
    choice_.startTime = kinds_[static_cast<size_t>(kind)].start->dateTime().toString(QLatin1String(kStartFormat));
    choice_.interval = repeatCount(kind);
    // Kind, start and interval are filled in even when the switch is off, so the caller must look
    // at this flag before treating the choice as an active schedule.
    choice_.on = scheduleSwitch_->isChecked();
    accept();
}

} // namespace qvclone::app
