/*
 * Runs the schedule handler against a real task store with a fake clone service, a clock that the
 * tests set and a list of missing volumes. No timer is involved: a test calls checkSchedules() for
 * each pass and the event methods for what the service would report. The results are read back
 * from three places: the starts the fake has recorded, the handler's queue and the tasks in the
 * store. A clone ends in two steps, first by clearing the fake's running name and then by calling
 * the event method.
 */
#include "agents/clone-scheduler/ScheduleHandler.h"

#include "agents/clone-common/CloneService.h"

#include "core/clonetasks/CloneSchedule.h"
#include "core/clonetasks/CloneTaskStore.h"
#include "interfaces/CloneServiceContract.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

namespace {

// Stands for the service with two settings: whether it can be reached, and the name of the running
// clone. An accepted start sets that name itself, and it stays set until the test clears it.
class FakeCloneService : public CloneService {
public:
    std::optional<QVariantMap> currentCloneInfo() override
    {
        if (!reachable)
            return std::nullopt;
        // An idle service answers with an empty map, which is not the same as no answer at all.
        return running.isEmpty() ? QVariantMap() : QVariantMap{{kCloneInfoTaskName, running}};
    }
    std::optional<bool> isExecuting() override
    {
        return reachable ? std::optional<bool>(!running.isEmpty()) : std::nullopt;
    }
    bool startCloneWithOptions(const QVariantMap& options) override
    {
        if (!reachable)
            return false;
        // A start is taken even while another clone runs, so a handler that forgot to ask first
        // would show up here as one start too many.
        starts.append(options);
        running = options.value(kCloneOptionTaskName).toString();
        return true;
    }

    bool reachable = true;
    QString running;
    QList<QVariantMap> starts;
};

// Lies exactly on the daily start time used in addTask(), so the first run after it is 11 March at
// 02:00.
const QDateTime kNow(QDate(2026, 3, 10), QTime(2, 0, 0));

class ScheduleHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_store.open());
        // Built here and not as a plain member, so that the store is open first. The clock
        // function reads m_now at each call, so a test can move the time while the handler lives.
        m_handler = std::make_unique<ScheduleHandler>(ScheduleHandler::Dependencies{
            &m_store, &m_service, [this] { return m_now; },
            [this](const QString& uuid) {
                return m_missing.contains(uuid) ? ScheduleHandler::Volume::Missing : ScheduleHandler::Volume::Present;
            },
            [this](const QVariantMap& info) { m_posted.append(info); }});
    }

    // A daily task started on 1 March at 02:00, with its next run `offset` seconds from now.
    CloneTaskData addTask(const char* id, const char* name, qint64 offset, int schedule = 1)
    {
        CloneTaskData task;
        task.taskId = QString::fromLatin1(id);
        task.task_name = QString::fromLatin1(name);
        task.source_uuid = QStringLiteral("source-") + task.taskId;
        task.target_uuid = QStringLiteral("target-") + task.taskId;
        task.schedule_type = cloneschedule::kDaily;
        task.schedule_starttime = QStringLiteral("2026-03-01 02:00:00");
        task.schedule_interval = 1;
        task.schedule = schedule;
        // An offset of -5 gives 01:59:55 on 10 March, and 3600 gives 03:00:00.
        task.next_clone = cloneschedule::toText(kNow.addSecs(offset));
        // An expectation and not an assertion, because ASSERT_TRUE cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(m_store.saveCloneTaskWithCloneTaskData(task));
        return task;
    }

    // The id has to be in the store, as the optional is dereferenced unchecked.
    CloneTaskData stored(const char* id) { return *m_store.cloneTaskWithId(QString::fromLatin1(id)); }

    QStringList startedNames() const
    {
        QStringList names;
        for (const QVariantMap& start : m_service.starts)
            names.append(start.value(kCloneOptionTaskName).toString());
        return names;
    }

    // Comes before the store, so that the store is built and destroyed while the temporary home
    // exists.
    platform::testing::TemporaryHome m_home;
    CloneTaskStore m_store;
    FakeCloneService m_service;
    QDateTime m_now = kNow;
    QStringList m_missing;
    QList<QVariantMap> m_posted;
    // Declared last and so destroyed first, while the store and the service it points to still
    // exist.
    std::unique_ptr<ScheduleHandler> m_handler;
};

struct DueCase {
    const char* name;
    qint64 offset; // next run relative to now, seconds
    int schedule;
    bool starts;
    const char* nextAfter; // "" : unchanged
};

// Adds the parameter to the shared fixture, which the plain tests below use without one.
class DueTest : public ScheduleHandlerTest, public ::testing::WithParamInterface<DueCase> {};

TEST_P(DueTest, StartsTasksWhoseTimeHasCome)
{
    const DueCase& c = GetParam();
    const CloneTaskData before = addTask("0", "Nightly", c.offset, c.schedule);
    m_handler->checkSchedules();
    EXPECT_EQ(m_service.starts.size(), c.starts ? 1 : 0);
    // An empty nextAfter stands for the next run that the task had before the pass.
    const QString expected = QByteArray(c.nextAfter).isEmpty() ? before.next_clone : QString::fromLatin1(c.nextAfter);
    EXPECT_EQ(stored("0").next_clone, expected);
    EXPECT_EQ(stored("0").cloning, c.starts ? 1 : 0);
}

// The late cases show that missed runs are not made up for: with the next run at 7 March 02:00,
// three days back, there is one start and the next run goes straight to 11 March. "NotYet" lies a
// single second ahead. "ScheduleOff" is a minute overdue, yet it neither starts nor moves on.
INSTANTIATE_TEST_SUITE_P(
    Cases, DueTest,
    ::testing::Values(DueCase{"AtItsSecond", 0, 1, true, "2026-03-11 02:00:00"},
                      DueCase{"AMissedSecondStillRuns", -5, 1, true, "2026-03-11 02:00:00"},
                      DueCase{"ADayLateRunsOnce", -3 * 86400, 1, true, "2026-03-11 02:00:00"},
                      DueCase{"NotYet", 1, 1, false, ""},
                      DueCase{"ScheduleOff", -60, 0, false, ""}),
    [](const ::testing::TestParamInfo<DueCase>& info) { return std::string(info.param.name); });

TEST_F(ScheduleHandlerTest, TheStartAsksForAnIncrementalCloneOfTheTasksVolumes)
{
    addTask("0", "Nightly", 0);
    m_handler->checkSchedules();
    ASSERT_EQ(m_service.starts.size(), 1);
    EXPECT_EQ(m_service.starts.first(), (QVariantMap{{kCloneOptionSourceUuid, QStringLiteral("source-0")},
                                                     {kCloneOptionTargetUuid, QStringLiteral("target-0")},
                                                     {kCloneOptionIncremental, true},
                                                     {kCloneOptionTaskName, QStringLiteral("Nightly")}}));
    // The next run is already 11 March and the queue is empty, so the second pass has nothing to
    // start.
    m_handler->checkSchedules(); // the same second again: nothing more
    EXPECT_EQ(m_service.starts.size(), 1);
}

TEST_F(ScheduleHandlerTest, TwoDueTasksRunOneAfterTheOther)
{
    addTask("1", "First", 0);
    addTask("2", "Second", 0);
    // Both tasks are queued in this pass, 2 before 1. The first start makes the service busy, so
    // id 1 waits.
    m_handler->checkSchedules();
    EXPECT_EQ(startedNames(), QStringList{"Second"}); // store order: ids descending
    EXPECT_EQ(m_handler->queue(), QStringList{"1"});
    // Has to come before the event: cloneCompleted() tries the queue at once, and a service that
    // still reports a clone would leave "First" waiting.
    m_service.running.clear();
    m_handler->cloneCompleted({{kCloneKeyTaskName, QStringLiteral("Second")},
                               {kCloneKeyTargetUuid, QStringLiteral("target-2-new")}});
    EXPECT_EQ(startedNames(), (QStringList{"Second", "First"}));
    EXPECT_TRUE(m_handler->queue().isEmpty());
    const CloneTaskData second = stored("2");
    EXPECT_EQ(second.last_clone, cloneschedule::toText(kNow));
    EXPECT_EQ(second.next_clone, QStringLiteral("2026-03-11 02:00:00"));
    // The event named a new target UUID, and it has replaced "target-2" in the stored task.
    EXPECT_EQ(second.target_uuid, QStringLiteral("target-2-new"));
    EXPECT_EQ(second.cloning, 0);
}

TEST_F(ScheduleHandlerTest, TheQueueHoldsTaskIdsAcrossAReloadedList)
{
    // A clone that belongs to no stored task keeps the service busy, so the due task stays queued.
    m_service.running = QStringLiteral("Manual clone");
    addTask("5", "Five", 0);
    m_handler->checkSchedules();
    EXPECT_EQ(m_handler->queue(), QStringList{"5"});
    // Meanwhile the application adds tasks before it in the list and removes none.
    addTask("9", "Nine", 3600);
    // The list now reads 9, 7, 5, so "Five" has moved from the first place to the third. A queue
    // of positions would start "Nine" instead.
    addTask("7", "Seven", 3600);
    m_now = m_now.addSecs(1);
    m_handler->checkSchedules();
    m_service.running.clear();
    // No task has this name, so nothing is recorded, but the end of the clone still starts the
    // queue.
    m_handler->cloneStopped({{kCloneKeyTaskName, QStringLiteral("Manual clone")}});
    EXPECT_EQ(startedNames(), QStringList{"Five"});
}

// The removed id 5 stands at the head. The handler drops it and goes on to id 4 in the same call.
TEST_F(ScheduleHandlerTest, AQueuedTaskRemovedMeanwhileIsDropped)
{
    m_service.running = QStringLiteral("Manual clone");
    addTask("5", "Five", 0);
    addTask("4", "Four", 0);
    m_handler->checkSchedules();
    EXPECT_EQ(m_handler->queue(), (QStringList{"5", "4"}));
    ASSERT_TRUE(m_store.removeWithTaskId(QStringLiteral("5")));
    m_service.running.clear();
    m_handler->cloneCompleted({{kCloneKeyTaskName, QStringLiteral("Manual clone")}});
    EXPECT_EQ(startedNames(), QStringList{"Four"});
}

// The task with the missing source has the higher id and so comes first. Both the announcement and
// the start of "Fine" happen within one pass.
TEST_F(ScheduleHandlerTest, AMissingVolumeIsAnnouncedAndDoesNotBlockTheQueue)
{
    addTask("2", "NoSource", 0);
    addTask("1", "Fine", 0);
    m_missing = {QStringLiteral("source-2")};
    m_handler->checkSchedules();
    ASSERT_EQ(m_posted.size(), 1);
    // Compares the whole map, so it also proves that there is no source key.
    EXPECT_EQ(m_posted.first(), (QVariantMap{{kCloneKeyIncremental, true}, {kCloneKeyTaskName, QStringLiteral("NoSource")}}));
    EXPECT_EQ(startedNames(), QStringList{"Fine"});
}

TEST_F(ScheduleHandlerTest, AMissingTargetKeepsTheSourceInTheAnnouncement)
{
    addTask("2", "NoTarget", 0);
    m_missing = {QStringLiteral("target-2")};
    m_handler->checkSchedules();
    ASSERT_EQ(m_posted.size(), 1);
    // The source's value here is its UUID, as the handler knows no volume name.
    EXPECT_EQ(m_posted.first().value(kCloneKeySourceName), QStringLiteral("source-2"));
    EXPECT_FALSE(m_posted.first().contains(kCloneKeyTargetName));
}

// The first pass moves the next run to 11 March although nothing has started. In the second pass
// the task is thus no longer due, and it starts because its id is still in the queue.
TEST_F(ScheduleHandlerTest, AnUnreachableServiceKeepsTheTaskQueuedForTheNextPass)
{
    addTask("0", "Nightly", 0);
    m_service.reachable = false;
    m_handler->checkSchedules();
    EXPECT_EQ(m_handler->queue(), QStringList{"0"});
    m_service.reachable = true;
    m_now = m_now.addSecs(1);
    m_handler->checkSchedules();
    EXPECT_EQ(startedNames(), QStringList{"Nightly"});
}

// "Task*" would also match "Task one" if names were taken as patterns. Both tasks are due an hour
// from now, so no start gets in the way of the flags.
TEST_F(ScheduleHandlerTest, TheCloningFlagFollowsTheServiceAndEventsMatchNamesExactly)
{
    addTask("1", "Task*", 3600);
    addTask("2", "Task one", 3600);
    m_service.running = QStringLiteral("Task one");
    m_handler->checkSchedules();
    EXPECT_EQ(stored("2").cloning, 1);
    EXPECT_EQ(stored("1").cloning, 0);
    m_service.running.clear();
    m_handler->cloneStopped({{kCloneKeyTaskName, QStringLiteral("Task one")}});
    EXPECT_EQ(stored("2").cloning, 0);
    EXPECT_EQ(stored("1").last_clone, QString());
    // No task has this name; a pattern match would give "Task*" a last run here.
    m_handler->cloneCompleted({{kCloneKeyTaskName, QStringLiteral("Task two")}});
    EXPECT_EQ(stored("1").last_clone, QString());
}

} // namespace
