// The clone window over a real task store in a temporary folder, fixed
// volumes and a clone service client whose signals the test sends; the
// person's answers come from scripted prompts.
#include "clone/app/AQVMainWindowController.h"
#include "clone/app/CloneProgressView.h"
#include "clone/app/CloneServiceClient.h"
#include "clone/app/TaskEditorView.h"
#include "clone/app/tests/FakeCloneService.h"
#include "clone/app/tests/FakeVolumeSource.h"
#include "interfaces/CloneServiceContract.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <deque>

using namespace qvclone::app;
using qvclone::app::test::FakeCloneService;
using qvclone::app::test::FakeVolumeSource;

namespace {

// Builds the window over an empty store and scripts every answer a person would give. Tests set
// the answer fields first, then call the window's handlers, then read the store, the alerts and
// the page.
class CloneWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here ends SetUp, and GoogleTest then skips the test body, so no test
        // runs without its window.
        ASSERT_TRUE(folder_.isValid());
        ASSERT_TRUE(tasks_.open(folder_.filePath(QStringLiteral("QuarnDriveClone.sqlite"))));
        MainWindowPrompts prompts;
        // Answers with the next scripted name and keeps the offered list for the test to examine.
        // The name is looked up among all volumes, not among those offered, so a test can also
        // answer with one the window had left out.
        prompts.chooseVolume = [this](bool, std::vector<VolumeFacts> offered) -> std::optional<VolumeFacts> {
            offeredVolumes = offered;
            // No scripted answer left means that the person cancelled.
            if (volumeAnswers.empty())
                return std::nullopt;
            const QString name = volumeAnswers.front();
            volumeAnswers.pop_front();
            for (const VolumeFacts& volume : volumes_.list) {
                if (volume.name == name)
                    return volume;
            }
            return std::nullopt;
        };
        // The same answer is given each time until a test changes it; an empty one chooses no
        // schedule.
        prompts.chooseSchedule = [this](const std::optional<CloneTaskData>&) { return scheduleAnswer; };
        prompts.askToSave = [this](const QString& name) {
            askedAbout.push_back(name);
            return saveAnswer;
        };
        prompts.alert = [this](const QString& message, const QString& detail) {
            // Joins both texts with a bar only when there is a detail, so a plain message can be
            // compared as it is.
            alerts.push_back(message + (detail.isEmpty() ? QString() : QStringLiteral(" | ") + detail));
        };
        // Noon on 1 June 2026; the expected last and next runs below are counted from this moment.
        prompts.now = [] { return QDateTime(QDate(2026, 6, 1), QTime(12, 0)); };
        window_ = std::make_unique<AQVMainWindowController>(tasks_, volumes_, service_, prompts);
    }

    // A task with both volumes, saved and shown.
    void makeCompleteTask()
    {
        window_->onAddTask();
        // Taken in order: the first for the source, the second for the destination.
        volumeAnswers = {QStringLiteral("Photos"), QStringLiteral("Spare")};
        window_->onSelectSource();
        window_->onSelectTarget();
        // The task has unsaved changes, so this call saves. The next call, with nothing changed,
        // would start the clone.
        window_->onSaveOrCloneTask();
    }

    // value() throws when the store has no such task, which fails the test instead of comparing
    // against an empty one.
    CloneTaskData stored(const char* id = "0") { return tasks_.cloneTaskWithId(QString::fromLatin1(id)).value(); }
    // Writes the mark straight into the store, as another process would, without telling the
    // window.
    void markCloning(const char* id)
    {
        CloneTaskData task = stored(id);
        task.cloning = 1;
        ASSERT_TRUE(tasks_.saveCloneTaskWithCloneTaskData(task));
    }

    QTemporaryDir folder_;
    CloneTaskStore tasks_;
    FakeVolumeSource volumes_;
    // A real client on the session bus: without a FakeCloneService its calls find nobody, but a
    // test can still emit its signals by hand.
    CloneServiceClient service_{QDBusConnection::sessionBus()};
    std::unique_ptr<AQVMainWindowController> window_;

    std::deque<QString> volumeAnswers;
    std::vector<VolumeFacts> offeredVolumes;
    std::optional<ScheduleChoice> scheduleAnswer;
    MainWindowPrompts::SaveAnswer saveAnswer = MainWindowPrompts::SaveAnswer::Cancel;
    std::vector<QString> askedAbout;
    std::vector<QString> alerts;
};

} // namespace

// Follows one new task through each refusal up to its first save, and checks at each step what the
// window holds and what the store holds.
TEST_F(CloneWindow, ATaskIsAddedNamedAndSavedOnlyWithBothVolumes)
{
    EXPECT_EQ(window_->page(), AQVMainWindowController::Page::NoTask);
    window_->onAddTask();
    ASSERT_EQ(window_->taskModel().rowCount(), 1);
    EXPECT_EQ(stored().task_name, QStringLiteral("QuarnClone Task"));
    EXPECT_EQ(window_->page(), AQVMainWindowController::Page::Editor);

    // Both volumes are missing here, and the source is asked for first.
    window_->onSaveOrCloneTask();
    EXPECT_EQ(alerts, std::vector<QString>{QStringLiteral("Please select a Source Volume.")});
    volumeAnswers = {QStringLiteral("Photos")};
    window_->onSelectSource();
    EXPECT_TRUE(window_->changedTask());
    EXPECT_EQ(stored().source_uuid, QString()) << "nothing is written before Save";
    window_->onSaveOrCloneTask();
    EXPECT_EQ(alerts.back(), QStringLiteral("Please select a Destination Volume."));

    volumeAnswers = {QStringLiteral("Spare")};
    window_->onSelectTarget();
    // The destination list never holds the chosen source.
    for (const VolumeFacts& offered : offeredVolumes)
        EXPECT_NE(offered.volumeUUID, FakeVolumeSource::kPhotosUuid);
    // The button says Save while there are edits and Clone once they are stored; the same handler
    // serves both.
    EXPECT_EQ(window_->editor()->saveButtonText(), QStringLiteral("Save"));
    window_->onSaveOrCloneTask();
    EXPECT_FALSE(window_->changedTask());
    EXPECT_EQ(stored().source_uuid, FakeVolumeSource::kPhotosUuid);
    EXPECT_EQ(stored().target, QStringLiteral("Spare"));
    EXPECT_EQ(window_->editor()->saveButtonText(), QStringLiteral("Clone"));

    // Task 0 still holds the plain default name, so the second task gets the number 1 in both its
    // name and its identifier.
    window_->onAddTask();
    EXPECT_EQ(tasks_.cloneTaskWithId(QStringLiteral("1")).value().task_name, QStringLiteral("QuarnClone Task 1"));
}

// Leaves an edited task twice, by adding a task and by selecting another row, with a different
// answer each time.
TEST_F(CloneWindow, CancelInTheSaveQuestionDropsTheEditsAndSaveKeepsThem)
{
    makeCompleteTask();
    volumeAnswers = {QStringLiteral("Tiny")};
    window_->onSelectTarget();
    // Tiny is one byte too small. The refused choice leaves the task as it was, without counting
    // as an edit.
    EXPECT_EQ(alerts.back(), QStringLiteral("There is not enough space on the target volume."));
    EXPECT_FALSE(window_->changedTask());
    window_->onTargetRemove();
    ASSERT_TRUE(window_->changedTask());

    saveAnswer = MainWindowPrompts::SaveAnswer::Cancel;
    // Cancel gives up the edits, not the action: the new task is still added, which makes two.
    window_->onAddTask();
    EXPECT_EQ(askedAbout, std::vector<QString>{QStringLiteral("QuarnClone Task")});
    EXPECT_EQ(stored().target_uuid, FakeVolumeSource::kSpareUuid) << "the cancelled edit is not stored";
    EXPECT_EQ(tasks_.getAll().size(), 2u);

    window_->selectRow(window_->taskModel().rowOf(QStringLiteral("0")));
    // Photos is already the source. The script can answer with it although the destination list
    // does not offer it, which reaches the check behind the list.
    volumeAnswers = {QStringLiteral("Photos")};
    window_->onSelectTarget();
    EXPECT_EQ(alerts.back(), QStringLiteral("Please choose another source or destination."));
    // The start, 3 June at 08:00, is still ahead of the fixed clock, so the first run is the start
    // itself and the interval of 2 does not count yet.
    scheduleAnswer = ScheduleChoice{QStringLiteral("Weekly"), QStringLiteral("2026-06-03 08:00:00"), 2, true};
    window_->onSelectSchedule();
    saveAnswer = MainWindowPrompts::SaveAnswer::Save;
    // Leaving the row with edits asks again. Save stores them in task 0, and the selection then
    // moves on to task 1.
    window_->selectRow(window_->taskModel().rowOf(QStringLiteral("1")));
    const CloneTaskData saved = stored();
    EXPECT_TRUE(saved.schedule);
    EXPECT_EQ(saved.schedule_type, QStringLiteral("Weekly"));
    EXPECT_EQ(saved.schedule_interval, 2);
    EXPECT_EQ(saved.next_clone, QStringLiteral("2026-06-03 08:00:00"));
    EXPECT_EQ(window_->editedTask()->taskId, QStringLiteral("1"));
}

TEST_F(CloneWindow, ARemovedScheduleNoLongerRunsOnceSaved)
{
    makeCompleteTask();
    scheduleAnswer = ScheduleChoice{QStringLiteral("Daily"), QStringLiteral("2026-05-01 09:00:00"), 1, true};
    window_->onSelectSchedule();
    window_->onSaveOrCloneTask();
    // Daily at 09:00 since 1 May: the run of 1 June is already past at noon, so the next is on 2
    // June.
    EXPECT_EQ(stored().next_clone, QStringLiteral("2026-06-02 09:00:00"));
    window_->onScheduleRemove();
    // The removal is an edit like any other and reaches the store with this save, which also
    // empties the next run.
    window_->onSaveOrCloneTask();
    EXPECT_FALSE(stored().schedule);
    EXPECT_EQ(stored().next_clone, QString());
}

// Tries a start without its source volume and one without a service, then plays a clone that
// fails, using the client's signals alone.
TEST_F(CloneWindow, AStartIsCheckedAndAClonesProgressAndFailureAreShown)
{
    makeCompleteTask();
    alerts.clear();
    // Photos is the first entry, so the stored task now names a source that is not there.
    volumes_.list.erase(volumes_.list.begin());
    window_->onSaveOrCloneTask();
    EXPECT_EQ(alerts, std::vector<QString>{QStringLiteral(
                          "Source Volume is not available. Please select this volume again and try the clone task.")});
    // Assigned in place, because the window keeps using this same object.
    volumes_ = FakeVolumeSource();
    window_->onSaveOrCloneTask();
    EXPECT_TRUE(alerts.back().startsWith(QStringLiteral("The clone service does not answer."))) << qPrintable(alerts.back());

    // A clone of this task started elsewhere (the scheduler) shows here too.
    markCloning("0");
    // The signal names its task by task name, and the store must already carry the mark set just
    // before.
    emit service_.cloneStarted({{kCloneKeyTaskName, QStringLiteral("QuarnClone Task")}});
    ASSERT_EQ(window_->page(), AQVMainWindowController::Page::Progress);
    emit service_.cloneProgress({{kCloneInfoProgress, 42u}, {kCloneKeyState, 0u}});
    EXPECT_EQ(window_->progressView()->status(), QStringLiteral("Copying... 42% complete."));
    emit service_.cloneProgress({{kCloneInfoProgress, 100u}, {kCloneKeyState, 3u}});
    EXPECT_EQ(window_->progressView()->status(), QStringLiteral("Finishing the target volume..."));
    // A report without a percentage leaves the last status standing, even though it carries
    // another state.
    emit service_.cloneProgress({{kCloneKeyState, 0u}});
    EXPECT_EQ(window_->progressView()->status(), QStringLiteral("Finishing the target volume..."));

    // The failure takes away the mark and returns to the editor, but must not count as a last run.
    emit service_.cloneFailed({{kCloneKeyError, QStringLiteral("The copy ended with status 1.")},
        {kCloneKeyTaskName, QStringLiteral("QuarnClone Task")}});
    EXPECT_EQ(alerts.back(),
        QStringLiteral("Failed to clone volume! | There was a problem cloning the volume. The copy ended with status 1."));
    EXPECT_EQ(window_->page(), AQVMainWindowController::Page::Editor);
    EXPECT_FALSE(stored().cloning);
    EXPECT_EQ(stored().last_clone, QString());
}

// Two tasks are marked as cloning at once, and the end of one must leave the other's record alone.
TEST_F(CloneWindow, ACompletedCloneRecordsTheLastAndNextRunOfItsTaskOnly)
{
    makeCompleteTask();
    scheduleAnswer = ScheduleChoice{QStringLiteral("Hourly"), QStringLiteral("2026-06-01 08:30:00"), 1, true};
    window_->onSelectSchedule();
    window_->onSaveOrCloneTask();
    window_->onAddTask();
    CloneTaskData other = stored("1");
    // Read as a pattern, this name would also match the first task's, so the two are told apart
    // only by exact comparison.
    other.task_name = QStringLiteral("QuarnClone Task*");
    other.cloning = 1;
    ASSERT_TRUE(tasks_.saveCloneTaskWithCloneTaskData(other));
    markCloning("0");

    emit service_.cloneCompleted({{kCloneKeyTaskName, QStringLiteral("QuarnClone Task")}});
    EXPECT_FALSE(stored().cloning);
    EXPECT_EQ(stored().last_clone, QStringLiteral("2026-06-01 12:00:00"));
    // Hourly from 08:30 gives 09:30, 10:30, 11:30 and 12:30. The first of these after noon is
    // 12:30, so the next run keeps to the schedule's start and not to the time the clone ended.
    EXPECT_EQ(stored().next_clone, QStringLiteral("2026-06-01 12:30:00"));
    EXPECT_TRUE(stored("1").cloning) << "a name is matched exactly, never as a pattern";
}

// Uses the fake service on the bus to see what the window sends, first while the service is idle
// and then while it reports a running clone.
TEST_F(CloneWindow, CloneStartsTheSelectedTaskThroughTheServiceAndMarksIt)
{
    // Must be on the bus before the start, or the window would only report that the service does
    // not answer.
    FakeCloneService fake;
    ASSERT_TRUE(fake.isRegistered());
    makeCompleteTask();
    window_->onSaveOrCloneTask();
    // The start reaches the fake on its own thread, so the test runs the event loop until it is
    // there.
    ASSERT_TRUE(FakeCloneService::waitFor([&] { return !fake.startsSoFar().empty(); }));
    // Neither volume belongs to a volume group, so the clone is incremental. The task name goes
    // along so that later signals can be matched to this task.
    EXPECT_EQ(fake.startsSoFar().front(),
        (QVariantMap{{kCloneOptionSourceUuid, FakeVolumeSource::kPhotosUuid},
            {kCloneOptionTargetUuid, FakeVolumeSource::kSpareUuid}, {kCloneOptionIncremental, true},
            {kCloneOptionTaskName, QStringLiteral("QuarnClone Task")}}));
    EXPECT_TRUE(stored().cloning);
    EXPECT_EQ(window_->page(), AQVMainWindowController::Page::Progress);

    // Stop while the service is idle: the task's mark goes, nothing is sent.
    window_->onCancelTask();
    EXPECT_FALSE(stored().cloning);
    EXPECT_EQ(window_->page(), AQVMainWindowController::Page::Editor);
    EXPECT_EQ(fake.stopsSoFar(), 0);

    // From here the fake answers that a clone is running. The window then refuses the start
    // itself, so the count of starts stays at 1.
    fake.executing = true;
    window_->onSaveOrCloneTask();
    EXPECT_EQ(alerts.back(), QStringLiteral("Another clone is running. | Start this task when it has finished."));
    EXPECT_EQ(fake.startsSoFar().size(), 1u);
    window_->onCancelTask();
    // With a running clone the same handler does send a stop, unlike in the idle case above.
    EXPECT_TRUE(FakeCloneService::waitFor([&] { return fake.stopsSoFar() == 1; }));
}
