/*
 * Decides when scheduled clones start and keeps the stored tasks in step with them. Control comes
 * in two ways: a regular pass queues the due tasks and corrects their cloning flags, and the
 * service's end events record a result. Both then try the queue, so a waiting task starts as soon
 * as a clone ends or at the next pass. The queue holds ids and each start reads its task from the
 * store again, so the store is the one place where task data lives between calls.
 */
#include "agents/clone-scheduler/ScheduleHandler.h"

#include "agents/clone-common/CloneService.h"

#include "core/clonetasks/CloneSchedule.h"
#include "core/clonetasks/CloneTaskStore.h"
#include "interfaces/CloneServiceContract.h"
#include "platform/log/Log.h"

#include <utility>

namespace {

// A scheduled clone is always incremental.
constexpr bool kScheduledIncremental = true;

QString flag(int value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

} // namespace

ScheduleHandler::ScheduleHandler(Dependencies dependencies) : m_deps(std::move(dependencies))
{
    QV_LOG("QuarnClone Scheduler - Main timer started");
}

void ScheduleHandler::checkSchedules()
{
    QList<CloneTaskData> tasks = m_deps.store->getAll();
    // An empty store with ids still queued goes on, so that startHead() can drop the removed
    // tasks.
    if (tasks.isEmpty() && m_queue.isEmpty())
        return;
    const std::optional<QVariantMap> info = m_deps.service->currentCloneInfo();
    const QString runningName = info ? info->value(kCloneInfoTaskName).toString() : QString();
    // No info, no task name or no answer from the service each count as not executing. The service
    // is asked the second question only when there is a name.
    const bool executing = !runningName.isEmpty() && m_deps.service->isExecuting().value_or(false);
    // By reference, because both calls may change and save the same copy: without it, saving the
    // flag would put the old next run back.
    for (CloneTaskData& task : tasks) {
        queueIfDue(task);
        keepCloningFlag(task, runningName, executing);
    }
    startQueued();
}

void ScheduleHandler::queueIfDue(CloneTaskData& task)
{
    if (task.schedule != 1)
        return;
    const std::optional<QDateTime> next = cloneschedule::fromText(task.next_clone);
    // The exact second counts as due. A next run that cannot be read as a date does not.
    if (!next || *next > m_deps.now())
        return;
    // A task that still waits when it falls due again keeps its one place, but its next run moves
    // on below.
    if (!m_queue.contains(task.taskId)) {
        QV_LOG("Starting Task Name: %s, Index: %s", qPrintable(task.task_name), qPrintable(task.taskId));
        m_queue.append(task.taskId);
    }
    // Moved on when queued and not when started; otherwise the following pass would find the task
    // due again.
    task.next_clone = nextRun(task);
    QV_LOG("Update Scheduler Task: %s, cloning: %s", qPrintable(task.task_name), qPrintable(task.next_clone));
    save(task);
}

void ScheduleHandler::keepCloningFlag(CloneTaskData& task, const QString& runningName, bool executing)
{
    const bool runs = executing && task.task_name == runningName;
    // Saves on a change only, so that a pass does not write each task anew.
    if (runs == bool(task.cloning))
        return;
    QV_LOG("Update Scheduler Task: %s, cloning state: %s", qPrintable(task.task_name), qPrintable(flag(task.cloning)));
    task.cloning = runs ? 1 : 0;
    save(task);
}

// startHead() gives true when it has dropped the head without a clone, so the next one gets its
// turn. Each true shortens the queue by one, so the loop ends.
void ScheduleHandler::startQueued()
{
    while (!m_queue.isEmpty() && startHead()) {
    }
}

bool ScheduleHandler::startHead()
{
    const QString id = m_queue.first();
    // Read anew, as the task may have been edited or removed since it was queued. The copy also
    // holds the next run that queueIfDue() saved, which the save below must keep.
    std::optional<CloneTaskData> task = m_deps.store->cloneTaskWithId(id);
    if (!task) {
        QV_LOG("Clone task %s was removed before it could start", qPrintable(id));
        m_queue.removeFirst();
        return true;
    }
    if (task->source_uuid.isEmpty() || task->target_uuid.isEmpty()) {
        QV_LOG("Could not start Clone Task, source and target not set");
        m_queue.removeFirst();
        return true;
    }
    // Asked after the checks above, so that a removed or incomplete task leaves the queue even
    // while the service is busy. Without an answer the head stays for the next try.
    const std::optional<bool> executing = m_deps.service->isExecuting();
    if (!executing)
        return false;
    if (*executing) {
        QV_LOG("Could not start %s, already running", qPrintable(task->task_name));
        return false;
    }
    // Volume::Unknown does not count as missing: the start goes ahead and the service decides.
    const bool sourceMissing = m_deps.volume(task->source_uuid) == Volume::Missing;
    const bool targetMissing = m_deps.volume(task->target_uuid) == Volume::Missing;
    if (sourceMissing || targetMissing) {
        // The keys end at the first missing volume, as the service's stopped event's do.
        QVariantMap stopped{{kCloneKeyIncremental, kScheduledIncremental}, {kCloneKeyTaskName, task->task_name}};
        // With the source missing the map holds the incremental flag and the task's name; with
        // just the target missing it also holds the source's UUID. The texts tell the two cases
        // apart by this key.
        if (!sourceMissing)
            stopped.insert(kCloneKeySourceName, task->source_uuid);
        // Leaves the queue before the announcement. Should that come straight back as
        // cloneStopped(), startQueued() then goes on with the rest and does not meet this task
        // again.
        m_queue.removeFirst();
        QV_LOG("Could not start Clone Task, source or target is not available %s", qPrintable(task->target_uuid));
        m_deps.postStopped(stopped);
        return true;
    }
    const QVariantMap options{{kCloneOptionSourceUuid, task->source_uuid},
                              {kCloneOptionTargetUuid, task->target_uuid},
                              {kCloneOptionIncremental, kScheduledIncremental},
                              {kCloneOptionTaskName, task->task_name}};
    // A refused start keeps its place at the head and is tried again at the next pass or end
    // event.
    if (!m_deps.service->startCloneWithOptions(options))
        return false;
    QV_LOG("Clone Task %s started by scheduler", qPrintable(task->task_name));
    m_queue.removeFirst();
    task->cloning = 1;
    save(*task);
    QV_LOG("Save Cloning Task Name: %s, cloning: 1", qPrintable(task->task_name));
    // One clone at a time: the next waits for this one's end.
    return false;
}

void ScheduleHandler::cloneStarted(const QVariantMap& info)
{
    QV_LOG("Clone Schedule Started with Task: %s", qPrintable(info.value(kCloneKeyTaskName).toString()));
}

void ScheduleHandler::cloneCompleted(const QVariantMap& info)
{
    QV_LOG("Clone Schedule Completed with Task: %s", qPrintable(info.value(kCloneKeyTaskName).toString()));
    // Recorded before the next start: if the same task waits in the queue again, startHead() must
    // read the new target UUID from the store.
    recordEnd(info, true);
    startQueued();
}

void ScheduleHandler::cloneStopped(const QVariantMap& info)
{
    QV_LOG("Clone Schedule Stopped with Task: %s", qPrintable(info.value(kCloneKeyTaskName).toString()));
    recordEnd(info, false);
    startQueued();
}

void ScheduleHandler::recordEnd(const QVariantMap& info, bool completed)
{
    const QString name = info.value(kCloneKeyTaskName).toString();
    // A clone without a name, or with one that no task has, leaves the store alone. The callers
    // still start the queue, since the service has become free.
    if (name.isEmpty())
        return;
    std::optional<CloneTaskData> task = taskNamed(name);
    if (!task)
        return;
    task->cloning = 0;
    task->next_clone = nextRun(*task);
    if (completed) {
        task->last_clone = cloneschedule::toText(m_deps.now());
        // A full clone reformats the target, which gives it a new UUID.
        const QString target = info.value(kCloneKeyTargetUuid).toString();
        if (!target.isEmpty())
            task->target_uuid = target;
        QV_LOG("Save Complete Target Name: %s, cloning: 0", qPrintable(task->task_name));
    } else {
        QV_LOG("Save Complete Task Name: %s, Next time: %s", qPrintable(task->task_name),
               qPrintable(task->next_clone));
    }
    save(*task);
}

// With two tasks of the same name, the first in the store's order is taken.
std::optional<CloneTaskData> ScheduleHandler::taskNamed(const QString& name)
{
    for (const CloneTaskData& task : m_deps.store->getAll()) {
        if (task.task_name == name)
            return task;
    }
    return std::nullopt;
}

// The next run is counted from now, not from the run that was missed. A daily task that began on 1
// March at 02:00 gets 11 March 02:00 when now is 10 March 02:00. With the schedule off, the stored
// text stays as it is.
QString ScheduleHandler::nextRun(const CloneTaskData& task) const
{
    if (task.schedule != 1)
        return task.next_clone;
    return cloneschedule::calcNextCloneDateFromTime(task.schedule_starttime, task.schedule_interval,
                                                    task.schedule_type, m_deps.now());
}

// A failed save is logged and not reported to the caller, which goes on.
void ScheduleHandler::save(const CloneTaskData& task)
{
    if (!m_deps.store->saveCloneTaskWithCloneTaskData(task))
        QV_WARNING("Clone task %s could not be saved", qPrintable(task.taskId));
}
