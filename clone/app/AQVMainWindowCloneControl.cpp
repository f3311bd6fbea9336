// The main window's clone control: starting and stopping the selected task's
// clone through the clone service, and following every clone from the
// service's signals.
#include "clone/app/AQVMainWindowController.h"

#include "clone/app/CloneProgressView.h"
#include "core/clonetasks/CloneSchedule.h"
#include "clone/app/CloneServiceClient.h"
#include "clone/app/TaskPresentation.h"
#include "interfaces/CloneServiceContract.h"
#include "platform/log/Log.h"

#include <QStackedWidget>

namespace qvclone::app {

// Called from onSaveOrCloneTask once the selected task has no unsaved edits and has both volumes.
// The first check that fails ends the start, so nothing is sent to the service or marked in the
// store until all of them have passed.
void AQVMainWindowController::startCloneTask()
{
    if (!edited_)
        return;
    if (edited_->source_uuid.isEmpty()) {
        prompts_.alert(tr("Please select a Source Volume."), QString());
        return;
    }
    // The stored identifier must match a volume in the list as it is read now, so a disk unplugged
    // since the task was saved stops the start here.
    const auto source = diskByUuid(edited_->source_uuid);
    if (!source) {
        prompts_.alert(tr("Source Volume is not available. Please select this volume again and try the clone task."),
            QString());
        return;
    }
    if (edited_->target_uuid.isEmpty()) {
        prompts_.alert(tr("Please select a Destination Volume."), QString());
        return;
    }
    const auto target = diskByUuid(edited_->target_uuid);
    if (!target) {
        prompts_.alert(
            tr("Destination Volume is not available. Please select this volume again and try the clone task."),
            QString());
        return;
    }
    // The query is handed the alert function, so an empty answer ends the start without a second
    // message from this method.
    const std::optional<bool> executing = service_.isExecutingOrTell(prompts_.alert);
    if (!executing)
        return;
    if (*executing) {
        QV_LOG("Could not start Clone, already running");
        prompts_.alert(tr("Another clone is running."), tr("Start this task when it has finished."));
        return;
    }
    // The identifiers are taken from the volumes just found, not from the task, because diskByUuid
    // ignores case and the two spellings may differ. Whether the clone is incremental is worked
    // out for this pair at each start; the task does not store it.
    const QVariantMap options{{kCloneOptionSourceUuid, source->volumeUUID},
        {kCloneOptionTargetUuid, target->volumeUUID},
        {kCloneOptionIncremental, VolumeRules::isIncremental(*source, *target)},
        {kCloneOptionTaskName, edited_->task_name}};
    QV_LOG("Source Disk UUID %s, %s", qPrintable(source->volumeUUID), qPrintable(source->mountPoint));
    QV_LOG("Target Disk UUID %s, %s", qPrintable(target->volumeUUID), qPrintable(target->mountPoint));
    if (!service_.startCloneWithOptions(options)) {
        prompts_.alert(tr("The clone could not be started."), tr("The clone service cannot be reached."));
        return;
    }
    // The store and the edited copy are marked separately. Without the second line the copy would
    // still say the task is idle until the next reload.
    markCloning(edited_->taskId, true);
    edited_->cloning = 1;
    progress_->begin(edited_->source, edited_->target);
    pages_->setCurrentWidget(progress_);
}

// The signal arrives for any clone, so the task name decides whether it belongs to the selected
// task; a clone of another task leaves the page alone.
void AQVMainWindowController::cloneStarted(const QVariantMap& info)
{
    if (!edited_ || info.value(kCloneKeyTaskName).toString() != edited_->task_name)
        return;
    progress_->begin(edited_->source, edited_->target);
    pages_->setCurrentWidget(progress_);
}

// Updates count only while the progress page is showing. Those without a percentage, or for which
// TaskPresentation has nothing to show, leave the last status in place. An indeterminate state is
// passed on as an empty fraction.
void AQVMainWindowController::cloneProgress(const QVariantMap& info)
{
    if (!info.contains(kCloneInfoProgress) || page() != Page::Progress)
        return;
    const int percent = static_cast<int>(info.value(kCloneInfoProgress).toUInt());
    const auto shown = TaskPresentation::progress(percent, info.value(kCloneKeyState).toInt());
    if (!shown)
        return;
    progress_->showProgress(shown->status,
        shown->determinate ? std::optional<double>(shown->fraction) : std::nullopt);
}

void AQVMainWindowController::cloneFormatCompleted()
{
    if (page() == Page::Progress)
        progress_->showProgress(QString(), std::nullopt);
}

// A clone ended: the task it ran for is no longer cloning (and, when it
// completed, has its last and next clone), the editor comes back, and a
// failure is told.
void AQVMainWindowController::cloneEnded(const QVariantMap& info, const QString& failure, bool completed)
{
    // The end is recorded before the reload, so that the list and the editor are read from a store
    // that no longer marks the task as cloning.
    const QString taskName = info.value(kCloneKeyTaskName).toString();
    recordCloneEnd(taskName, completed);
    const QString shownId = edited_ ? edited_->taskId : QString();
    // On the editor page nothing is reloaded, because reloadTasks would replace edits that are not
    // yet saved.
    if (page() == Page::Progress) {
        changedTask_ = false;
        reloadTasks(shownId);
    }
    if (!failure.isEmpty())
        prompts_.alert(tr("Failed to clone volume!"), tr("There was a problem cloning the volume. %1").arg(failure));
}

// The store writes whole tasks: the mark is set on the task as stored now.
void AQVMainWindowController::markCloning(const QString& taskId, bool cloning)
{
    std::optional<CloneTaskData> task = tasks_.cloneTaskWithId(taskId);
    if (!task)
        return;
    task->cloning = cloning ? 1 : 0;
    tasks_.saveCloneTaskWithCloneTaskData(*task);
}

void AQVMainWindowController::recordCloneEnd(const QString& taskName, bool completed)
{
    // Only a task with this name that is also marked as cloning is touched. A clone that carries
    // no task name, such as a one-off, changes no task.
    for (CloneTaskData task : tasks_.getAll()) {
        if (taskName.isEmpty() || task.task_name != taskName || !task.cloning)
            continue;
        if (!completed) {
            markCloning(task.taskId, false);
            continue;
        }
        const QDateTime now = prompts_.now();
        task.cloning = 0;
        task.last_clone = cloneschedule::toText(now);
        // The next date is counted from the moment the clone ended, and only for a task whose
        // schedule is on; otherwise the stored date stays as it is.
        if (task.schedule)
            task.next_clone = cloneschedule::calcNextCloneDateFromTime(task.schedule_starttime,
                task.schedule_interval, task.schedule_type, now);
        tasks_.saveCloneTaskWithCloneTaskData(task);
        QV_LOG("Completed Task Name: %s", qPrintable(task.task_name));
    }
}

// With a clone running the service is asked to stop it; without one, the
// task's own mark is cleared so that it no longer shows as cloning.
void AQVMainWindowController::onCancelTask()
{
    // An empty answer is treated like false, so the mark is then cleared as well. After a stop
    // request the page stays until the service signals the end, which leads to cloneEnded.
    const std::optional<bool> executing = service_.isExecuting();
    if (executing.value_or(false)) {
        service_.stopClone();
        return;
    }
    if (edited_)
        markCloning(edited_->taskId, false);
    changedTask_ = false;
    reloadTasks(edited_ ? edited_->taskId : QString());
}

} // namespace qvclone::app
