#pragma once

#include "core/clonetasks/CloneTaskData.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

class CloneService;
class CloneTaskStore;

// The clone scheduler: a pass each second over the clone tasks of the store
// starts the clones whose time has come, one at a time through the clone
// service, and keeps each task's cloning flag in step with the service; the
// service's end events record the last and next run.
//
// A task is due when its next run is at or before now, so a pass that comes
// late still starts it; its next run moves on at once to the first run after
// now (CloneSchedule), so it starts once however late the pass is. Due tasks
// wait in a queue of task ids (a task removed meanwhile is dropped) and start
// one by one as the service is free; a task that cannot start for good (no
// volumes chosen, a volume missing) leaves the queue so it never blocks the
// others. Tasks are found by id, and the service's events, which name a task
// only by its name, by exactly that name.
//
// Lives on one thread; clock, store, service and volume lookup come in.
class ScheduleHandler {
public:
    enum class Volume { Present, Missing, Unknown };

    struct Dependencies {
        CloneTaskStore* store = nullptr;
        CloneService* service = nullptr;
        std::function<QDateTime()> now;
        // Whether the volume of a file-system UUID is attached.
        std::function<Volume(const QString& uuid)> volume;
        // Announces a clone that could not start as the service's stopped event.
        std::function<void(const QVariantMap& info)> postStopped;
    };

    explicit ScheduleHandler(Dependencies dependencies);

    // One pass over the tasks.
    void checkSchedules();

    void cloneStarted(const QVariantMap& info);
    void cloneCompleted(const QVariantMap& info);
    // Stopped and failed clones.
    void cloneStopped(const QVariantMap& info);

    // The ids of the due tasks still to start, first to start first.
    const QStringList& queue() const { return m_queue; }

private:
    void queueIfDue(CloneTaskData& task);
    void keepCloningFlag(CloneTaskData& task, const QString& runningName, bool executing);
    void startQueued();
    // Starts the head of the queue; false when it has to wait (the service busy or away).
    bool startHead();
    void recordEnd(const QVariantMap& info, bool completed);
    std::optional<CloneTaskData> taskNamed(const QString& name);
    QString nextRun(const CloneTaskData& task) const;
    void save(const CloneTaskData& task);

    Dependencies m_deps;
    QStringList m_queue;
};
