/*
 * Builds the main window and keeps three things in step: the task list, an editable copy of the
 * selected task, and the page that shows it. Selecting a row reads the store again through
 * reloadTasks, which replaces the copy, clears the changed flag and picks the page. The volume and
 * schedule handlers alter only the copy and then call setChangedTask, while saveTaskToDB writes it
 * back and announces the change. Since a reload discards the copy, paths that could lose edits ask
 * through checkChangedTask first. While the code itself moves the selection, selecting_ keeps
 * selectRow from reacting.
 */
#include "clone/app/AQVMainWindowController.h"

#include "clone/app/AQVCloneWindowController.h"
#include "clone/app/CloneProgressView.h"
#include "core/clonetasks/CloneSchedule.h"
#include "clone/app/CloneServiceClient.h"
#include "clone/app/CloneTaskNaming.h"
#include "clone/app/TaskEditorView.h"
#include "clone/app/TaskItemDelegate.h"
#include "clone/app/TaskPresentation.h"
#include "interfaces/Notifications.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/log/Log.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace qvclone::app {

namespace {

// Starting sizes only; the person can resize the window and move the splitter.
constexpr int kSidebarWidth = 240;
constexpr int kWindowWidth = 760;
constexpr int kWindowHeight = 460;

} // namespace

// The store, the volume source and the service are kept as references and must outlive the window.
AQVMainWindowController::AQVMainWindowController(CloneTaskStore& tasks, VolumeSource& volumes,
    CloneServiceClient& service, MainWindowPrompts prompts, QWidget* parent)
    : QMainWindow(parent)
    , tasks_(tasks)
    , volumes_(volumes)
    , service_(service)
    , prompts_(std::move(prompts))
{
    // Each prompt is filled in separately, so a caller may supply just one, say a fixed clock, and
    // get the dialogs for the rest. Later code calls the prompts without testing them, which
    // relies on this.
    const MainWindowPrompts dialogs = dialogPrompts(this);
    if (!prompts_.chooseVolume)
        prompts_.chooseVolume = dialogs.chooseVolume;
    if (!prompts_.chooseSchedule)
        prompts_.chooseSchedule = dialogs.chooseSchedule;
    if (!prompts_.askToSave)
        prompts_.askToSave = dialogs.askToSave;
    if (!prompts_.alert)
        prompts_.alert = dialogs.alert;
    if (!prompts_.now)
        prompts_.now = dialogs.now;
    // The window must be built before the signals are connected and the tasks loaded, because
    // those handlers use the pages, the editor and the progress view at once.
    buildWindow();
    connect(&service_, &CloneServiceClient::cloneStarted, this, &AQVMainWindowController::cloneStarted);
    connect(&service_, &CloneServiceClient::cloneProgress, this, &AQVMainWindowController::cloneProgress);
    connect(&service_, &CloneServiceClient::cloneFormatCompleted, this,
        &AQVMainWindowController::cloneFormatCompleted);
    connect(&service_, &CloneServiceClient::cloneCompleted, this,
        [this](const QVariantMap& info) { cloneEnded(info, QString(), true); });
    // A stop is neither a completion nor a failure: the mark is cleared, no last clone date is
    // written and no alert appears.
    connect(&service_, &CloneServiceClient::cloneStopped, this,
        [this](const QVariantMap& info) { cloneEnded(info, QString(), false); });
    connect(&service_, &CloneServiceClient::cloneFailed, this, [this](const QVariantMap& info) {
        const QString error = info.value(QStringLiteral("error")).toString();
        // cloneEnded reads an empty failure text as no failure, so a failure without a reason
        // needs a text of its own or the person would not be told.
        cloneEnded(info, error.isEmpty() ? tr("The clone service gave no reason.") : error, false);
    });
    // Only a refused stop is reported here. When the stop succeeds, the page changes on the signal
    // that the clone has ended.
    connect(&service_, &CloneServiceClient::stopAnswered, this, [this](const QString& error) {
        if (!error.isEmpty())
            prompts_.alert(tr("The clone was not stopped."), error);
    });
    reloadTasks(QString());
}

AQVMainWindowController::~AQVMainWindowController() = default;

// The lambdas keep the plain window pointer, so the prompts must not be called after that window
// is gone. The dialogs run modally, and each call returns once the person has answered.
MainWindowPrompts AQVMainWindowController::dialogPrompts(QWidget* window)
{
    MainWindowPrompts prompts;
    prompts.chooseVolume = [window](bool selectSource, std::vector<VolumeFacts> volumes) {
        AQVVolumeSelWindowController sheet(selectSource, std::move(volumes), window);
        // Accepting the sheet does not guarantee a volume: selectedDisk may still be empty, and
        // callers treat that like a cancelled sheet.
        return sheet.exec() == QDialog::Accepted ? sheet.selectedDisk() : std::nullopt;
    };
    prompts.chooseSchedule = [window](const std::optional<CloneTaskData>& task) -> std::optional<ScheduleChoice> {
        AQVVolumeSelWindowController sheet(task, QDateTime::currentDateTime(), window);
        if (sheet.exec() != QDialog::Accepted)
            return std::nullopt;
        return sheet.scheduleChoice();
    };
    prompts.askToSave = [window](const QString& taskName) {
        const auto answer = QMessageBox::question(window, tr("Unsaved changes"),
            tr("Do you want to save the changes you made to the %1 task?").arg(taskName),
            QMessageBox::Save | QMessageBox::Cancel, QMessageBox::Save);
        // Anything but Save, including closing the box, counts as Cancel, which makes
        // checkChangedTask give up the edits and go on.
        return answer == QMessageBox::Save ? MainWindowPrompts::SaveAnswer::Save : MainWindowPrompts::SaveAnswer::Cancel;
    };
    prompts.alert = [window](const QString& message, const QString& detail) {
        QMessageBox box(QMessageBox::Information, tr("QuarnDriveClone"), message, QMessageBox::Ok, window);
        box.setInformativeText(detail);
        box.exec();
    };
    prompts.now = [] { return QDateTime::currentDateTime(); };
    return prompts;
}

// Order matters in places: the sidebar is created before the pages so that it becomes the
// splitter's first pane, and the list gets its model before its selection is connected.
void AQVMainWindowController::buildWindow()
{
    setWindowTitle(tr("QuarnDriveClone"));
    auto* splitter = new QSplitter(this);
    auto* sidebar = new QWidget(splitter);
    auto* sideLayout = new QVBoxLayout(sidebar);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    list_ = new QListView(sidebar);
    list_->setModel(&model_);
    list_->setItemDelegate(new TaskItemDelegate(list_));
    list_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    list_->setAccessibleName(tr("Clone tasks"));
    sideLayout->addWidget(list_);
    auto* buttons = new QHBoxLayout();
    auto* add = new QToolButton(sidebar);
    add->setText(QStringLiteral("+"));
    add->setToolTip(tr("Add a clone task"));
    add->setAccessibleName(tr("Add a clone task"));
    auto* remove = new QToolButton(sidebar);
    remove->setText(QStringLiteral("\u2212"));
    remove->setToolTip(tr("Remove the selected clone task"));
    remove->setAccessibleName(tr("Remove the selected clone task"));
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    sideLayout->addLayout(buttons);
    connect(add, &QToolButton::clicked, this, &AQVMainWindowController::onAddTask);
    connect(remove, &QToolButton::clicked, this, &AQVMainWindowController::onRemoveTask);
    // The selection model exists only once setModel has run, and setting another model would
    // replace it and lose this connection. No current row is passed on as -1.
    connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex& current) { selectRow(current.isValid() ? current.row() : -1); });
    // A name edited in the list comes back as a request; renameTask writes it to the store and
    // then refreshes the model.
    connect(&model_, &CloneTaskListModel::renameRequested, this, &AQVMainWindowController::renameTask);

    pages_ = new QStackedWidget(splitter);
    noTask_ = new QLabel(tr("Add a clone task with +, then choose the volume to clone and the volume that "
                            "receives the clone."),
        pages_);
    noTask_->setWordWrap(true);
    noTask_->setAlignment(Qt::AlignCenter);
    editor_ = new TaskEditorView(pages_);
    progress_ = new CloneProgressView(pages_);
    // The first page added becomes the current one, so the hint shows until reloadTasks picks a
    // page.
    pages_->addWidget(noTask_);
    pages_->addWidget(editor_);
    pages_->addWidget(progress_);
    connect(editor_, &TaskEditorView::chooseSource, this, &AQVMainWindowController::onSelectSource);
    connect(editor_, &TaskEditorView::removeSource, this, &AQVMainWindowController::onSourceRemove);
    connect(editor_, &TaskEditorView::chooseTarget, this, &AQVMainWindowController::onSelectTarget);
    connect(editor_, &TaskEditorView::removeTarget, this, &AQVMainWindowController::onTargetRemove);
    connect(editor_, &TaskEditorView::chooseSchedule, this, &AQVMainWindowController::onSelectSchedule);
    connect(editor_, &TaskEditorView::removeSchedule, this, &AQVMainWindowController::onScheduleRemove);
    connect(editor_, &TaskEditorView::saveOrClone, this, &AQVMainWindowController::onSaveOrCloneTask);
    connect(progress_, &CloneProgressView::stopRequested, this, &AQVMainWindowController::onCancelTask);
    // The panes start at 240 and 760 - 240 = 520. The stretch factor on pane 1 gives extra width
    // to the pages when the window grows.
    splitter->setSizes({kSidebarWidth, kWindowWidth - kSidebarWidth});
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);
    resize(kWindowWidth, kWindowHeight);
    buildMenus();
}

void AQVMainWindowController::buildMenus()
{
    QMenu* clone = menuBar()->addMenu(tr("&Clone"));
    clone->addAction(tr("&New Clone\u2026"), this, &AQVMainWindowController::newClone);
    clone->addAction(tr("&Update a Clone\u2026"), this, &AQVMainWindowController::updateClone);
    clone->addSeparator();
    clone->addAction(tr("&Add Task"), QKeySequence::New, this, &AQVMainWindowController::onAddTask);
    clone->addSeparator();
    clone->addAction(tr("&Quit"), QKeySequence::Quit, qApp, &QApplication::quit);
}

// The wizard is created on first use and then reused, so both menu entries share one window. As a
// child of this window it is deleted with it.
AQVCloneWindowController* AQVMainWindowController::cloneWindowController()
{
    if (!wizard_)
        wizard_ = new AQVCloneWindowController(volumes_, service_, {}, this);
    return wizard_;
}

void AQVMainWindowController::newClone()
{
    cloneWindowController()->showNewClone();
}

void AQVMainWindowController::updateClone()
{
    cloneWindowController()->showIncremental();
}

// The stacked widget is the only record of which page is showing; no separate state has to be kept
// in step with it.
AQVMainWindowController::Page AQVMainWindowController::page() const
{
    if (pages_->currentWidget() == editor_)
        return Page::Editor;
    if (pages_->currentWidget() == progress_)
        return Page::Progress;
    return Page::NoTask;
}

// Reads the store again and selects the task with that identifier (the
// first task when it is gone or none is named).
void AQVMainWindowController::reloadTasks(const QString& selectTaskId)
{
    // Filling the model and setting the current row can both report a row change. The flag makes
    // selectRow ignore these, or it would start another reload from inside this one.
    selecting_ = true;
    model_.setTasks(allTasks());
    int row = model_.rowOf(selectTaskId);
    // With three tasks and an unknown identifier, row goes from -1 to 0. With an empty store it
    // stays -1, which clears the current row and leaves edited_ empty.
    if (row < 0 && model_.rowCount() > 0)
        row = 0;
    list_->setCurrentIndex(model_.index(row));
    selecting_ = false;
    edited_.reset();
    // This is a copy, so edits do not show in the model or reach the store until they are saved.
    if (row >= 0)
        edited_ = model_.tasks()[static_cast<size_t>(row)];
    setChangedTask(false);
    showSelected();
}

// The cloning mark chooses the page, so a task already being cloned when it is selected opens on
// its progress and not in the editor.
void AQVMainWindowController::showSelected()
{
    if (!edited_) {
        pages_->setCurrentWidget(noTask_);
        return;
    }
    editor_->showTask(*edited_, changedTask_);
    if (edited_->cloning) {
        progress_->begin(edited_->source, edited_->target);
        pages_->setCurrentWidget(progress_);
    } else {
        pages_->setCurrentWidget(editor_);
    }
}

// Edit handlers change edited_ first and call this last, since it also redraws the editor from the
// copy.
void AQVMainWindowController::setChangedTask(bool changed)
{
    changedTask_ = changed;
    if (edited_)
        editor_->showTask(*edited_, changedTask_);
}

// Puts the save question when the editor holds changes; false when the
// person chose to save and the save was refused (the caller then stays).
bool AQVMainWindowController::checkChangedTask()
{
    if (!changedTask_ || !edited_)
        return true;
    // Choosing Save hands on the result of saveTaskToDB, which is false when a volume is missing
    // or the store refuses the write.
    if (prompts_.askToSave(edited_->task_name) == MainWindowPrompts::SaveAnswer::Save)
        return saveTaskToDB();
    // Only the flag is cleared here; the edited copy itself is replaced when the caller goes on to
    // reloadTasks.
    setChangedTask(false);
    return true;
}

// Reached when the list's current row changes. The edited task is compared by identifier, so
// choosing the same task again neither asks about changes nor reloads.
void AQVMainWindowController::selectRow(int row)
{
    if (selecting_)
        return;
    const QString previous = edited_ ? edited_->taskId : QString();
    if (row >= 0 && row < model_.rowCount() && model_.tasks()[static_cast<size_t>(row)].taskId == previous)
        return;
    if (!checkChangedTask()) {
        // The list has already moved to the new row, so after a refused save the highlight is put
        // back on the task still being edited. The flag stops that move from asking the question
        // again.
        selecting_ = true;
        list_->setCurrentIndex(model_.index(model_.rowOf(previous)));
        selecting_ = false;
        return;
    }
    // The row is turned into an identifier because reloadTasks reads a fresh list and looks the
    // task up there. A row out of range names no task, which selects the first one.
    const QString wanted = row >= 0 && row < model_.rowCount() ? model_.tasks()[static_cast<size_t>(row)].taskId
                                                               : QString();
    reloadTasks(wanted);
}

std::vector<CloneTaskData> AQVMainWindowController::allTasks()
{
    const QList<CloneTaskData> stored = tasks_.getAll();
    return std::vector<CloneTaskData>(stored.begin(), stored.end());
}

// Called after the user's own changes: add, save, remove and rename. markCloning and
// recordCloneEnd write to the store without it.
void AQVMainWindowController::postTaskChange()
{
    platform::DistributedNotificationCenter::defaultCenter().postNotification(sharednotifications::kCloneTasksChanged);
}

void AQVMainWindowController::onAddTask()
{
    // Unsaved edits are settled first because the reload at the end moves the editor to the new
    // task.
    if (!checkChangedTask())
        return;
    const auto all = allTasks();
    // The identity is worked out from all tasks as stored at this point, after any save made by
    // the question above.
    const NewTaskIdentity identity = NewTaskIdentity::forNewTask(all);
    CloneTaskData task;
    task.taskId = identity.taskId;
    task.task_name = identity.name;
    task.source = QString::fromLatin1("");
    task.target = QString::fromLatin1("");
    task.schedule_type = QString::fromLatin1("");
    // The new task is stored at once without volumes, so it does not pass through saveTaskToDB,
    // which would refuse it.
    if (!tasks_.saveCloneTaskWithCloneTaskData(task)) {
        prompts_.alert(tr("The task could not be saved."), QString());
        return;
    }
    postTaskChange();
    reloadTasks(identity.taskId);
}

// On each refusal the edited copy and its changed flag stay as they were, so the person can
// correct the task and try again.
bool AQVMainWindowController::saveTaskToDB()
{
    if (!edited_)
        return false;
    if (edited_->source_uuid.isEmpty()) {
        prompts_.alert(tr("Please select a Source Volume."), QString());
        return false;
    }
    if (edited_->target_uuid.isEmpty()) {
        prompts_.alert(tr("Please select a Destination Volume."), QString());
        return false;
    }
    // Marks the clone programs write meanwhile are kept.
    CloneTaskData record = *edited_;
    // If the task was opened with cloning at 1 and the clone has since ended, the store holds 0.
    // Writing the copy unchanged would bring the old mark back.
    if (const auto stored = tasks_.cloneTaskWithId(record.taskId)) {
        record.cloning = stored->cloning;
        record.last_clone = stored->last_clone;
    }
    if (!tasks_.saveCloneTaskWithCloneTaskData(record)) {
        prompts_.alert(tr("The task could not be saved."), QString());
        return false;
    }
    postTaskChange();
    const QString id = record.taskId;
    changedTask_ = false;
    reloadTasks(id);
    return true;
}

// One button does both jobs. Unsaved edits are saved; an unchanged task lacking a volume also goes
// to saveTaskToDB, which tells the person which one to select; otherwise the clone starts. Saving
// never starts a clone in the same click.
void AQVMainWindowController::onSaveOrCloneTask()
{
    if (!edited_)
        return;
    if (changedTask_ || !TaskPresentation::hasBothVolumes(*edited_))
        saveTaskToDB();
    else
        startCloneTask();
}

void AQVMainWindowController::onRemoveTask()
{
    if (!edited_)
        return;
    tasks_.removeWithTaskId(edited_->taskId);
    postTaskChange();
    changedTask_ = false;
    reloadTasks(QString());
}

// The name is written to the stored record, not to the edited copy, so a rename takes effect at
// once without saving other edits along with it.
void AQVMainWindowController::renameTask(const QString& taskId, const QString& name)
{
    auto stored = tasks_.cloneTaskWithId(taskId);
    if (!stored || stored->task_name == name)
        return;
    stored->task_name = name;
    if (!tasks_.saveCloneTaskWithCloneTaskData(*stored))
        return;
    postTaskChange();
    if (edited_ && edited_->taskId == taskId) {
        // The copy needs the new name too: a later save would otherwise write the old one back,
        // and cloneStarted compares names with this copy.
        edited_->task_name = name;
        editor_->showTask(*edited_, changedTask_);
    }
    const bool changed = changedTask_;
    // The model is refreshed here directly because reloadTasks would drop unsaved edits. The copy
    // and the flag are set aside and put back around the refresh.
    const auto edits = edited_;
    model_.setTasks(allTasks());
    selecting_ = true;
    list_->setCurrentIndex(model_.index(model_.rowOf(edits ? edits->taskId : QString())));
    selecting_ = false;
    edited_ = edits;
    changedTask_ = changed;
}

// Both choices are built on this list: onSelectSource offers it whole, and onSelectTarget leaves
// out the current source.
std::vector<VolumeFacts> AQVMainWindowController::sourceDisks()
{
    std::vector<VolumeFacts> eligible;
    for (VolumeFacts& volume : volumes_.volumes()) {
        if (VolumeRules::isSourceDisk(volume))
            eligible.push_back(std::move(volume));
    }
    return eligible;
}

// The volumes are asked for again on every call, so the result reflects what is present now and
// should not be kept for long.
std::optional<VolumeFacts> AQVMainWindowController::diskByUuid(const QString& uuid)
{
    // Volumes without an identifier can occur, and an empty search text would match the first of
    // them.
    if (uuid.isEmpty())
        return std::nullopt;
    for (VolumeFacts& volume : volumes_.volumes()) {
        if (volume.volumeUUID.compare(uuid, Qt::CaseInsensitive) == 0)
            return volume;
    }
    return std::nullopt;
}

void AQVMainWindowController::onSelectSource()
{
    if (!edited_)
        return;
    // A cancelled choice, or one refused below, returns before edited_ is touched, so the previous
    // source stays.
    const auto chosen = prompts_.chooseVolume(true, sourceDisks());
    if (!chosen)
        return;
    // The task finds its volume again by identifier alone, and an empty one is what the save and
    // start checks read as no volume selected.
    if (chosen->volumeUUID.isEmpty()) {
        prompts_.alert(tr("Please select a valid source."), QString());
        return;
    }
    if (chosen->volumeUUID == edited_->target_uuid) {
        prompts_.alert(tr("Please choose another source or destination."), QString());
        return;
    }
    edited_->source_uuid = chosen->volumeUUID;
    edited_->source = chosen->name;
    QV_LOG("Selected Disk %s, %s", qPrintable(chosen->name), qPrintable(chosen->volumeUUID));
    setChangedTask(true);
}

void AQVMainWindowController::onSelectTarget()
{
    if (!edited_)
        return;
    std::vector<VolumeFacts> offered;
    for (VolumeFacts& volume : sourceDisks()) {
        if (volume.volumeUUID != edited_->source_uuid)
            offered.push_back(std::move(volume));
    }
    auto chosen = prompts_.chooseVolume(false, std::move(offered));
    if (!chosen)
        return;
    if (chosen->volumeUUID.isEmpty()) {
        prompts_.alert(tr("Please select a valid target."), QString());
        return;
    }
    // The list offered leaves out the source, but the prompt is a replaceable function and its
    // answer is checked again.
    if (chosen->volumeUUID == edited_->source_uuid) {
        prompts_.alert(tr("Please choose another source or destination."), QString());
        return;
    }
    // The source may be unset or unplugged. The free space is then not worked out here, and the
    // size check gets a null source.
    const auto source = diskByUuid(edited_->source_uuid);
    // The space left after formatting depends on the kind of the source volume, so it is asked for
    // once the pair is known, and only when the chosen volume does not already carry a figure.
    if (source && !chosen->freeSpaceAfterFormatting)
        chosen->freeSpaceAfterFormatting = volumes_.freeSpaceAfterFormatting(*chosen, source->volumeKind);
    if (!VolumeRules::checkSizes(source ? &*source : nullptr, &*chosen)) {
        prompts_.alert(tr("There is not enough space on the target volume."), QString());
        return;
    }
    edited_->target_uuid = chosen->volumeUUID;
    edited_->target = chosen->name;
    QV_LOG("Selected Target Disk %s, %s", qPrintable(chosen->name), qPrintable(chosen->volumeUUID));
    setChangedTask(true);
}

void AQVMainWindowController::onSelectSchedule()
{
    if (!edited_)
        return;
    // The edited copy is passed in, so the prompt sees schedule changes that have not been saved
    // yet.
    const auto choice = prompts_.chooseSchedule(edited_);
    if (!choice)
        return;
    edited_->schedule_type = choice->type;
    edited_->schedule_starttime = choice->startTime;
    edited_->schedule_interval = choice->interval;
    edited_->schedule = choice->on;
    // The next date is counted from the prompts' clock, which lets a test fix the time and expect
    // an exact result.
    edited_->next_clone = cloneschedule::calcNextCloneDateFromTime(choice->startTime, choice->interval,
        choice->type, prompts_.now());
    QV_LOG("Next Clone Date: %s", qPrintable(edited_->next_clone));
    setChangedTask(true);
}

// The stored task keeps its source for now, and saveTaskToDB refuses to save until another one is
// chosen.
void AQVMainWindowController::onSourceRemove()
{
    if (!edited_)
        return;
    edited_->source_uuid = QString::fromLatin1("");
    edited_->source = QString::fromLatin1("");
    setChangedTask(true);
}

// As with the source, only the copy changes, and a save needs a new destination first.
void AQVMainWindowController::onTargetRemove()
{
    if (!edited_)
        return;
    edited_->target_uuid = QString::fromLatin1("");
    edited_->target = QString::fromLatin1("");
    setChangedTask(true);
}

// A removed schedule is off once saved: the task no longer runs by itself.
void AQVMainWindowController::onScheduleRemove()
{
    if (!edited_)
        return;
    // The type, start time and interval stay in the copy, so the schedule prompt still receives
    // them if it is opened again.
    edited_->schedule = false;
    edited_->next_clone = QString::fromLatin1("");
    setChangedTask(true);
}

} // namespace qvclone::app
