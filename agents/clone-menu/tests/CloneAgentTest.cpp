/*
 * Checks the clone agent at two levels: the texts made from an event's map, and the agent driving
 * a real menu and a real task store. The text cases run through one parameterised test that
 * compares all three strings. For the agent, the fixture replaces each outside effect, such as
 * launching, posting or quitting, with a function that records it in a member. The tests then
 * trigger menu actions or call the agent, and compare the records. The store lives under a
 * temporary home.
 */
#include "agents/clone-menu/CloneAgent.h"
#include "agents/clone-menu/CloneAgentMenu.h"
#include "agents/clone-menu/CloneEventTexts.h"

#include "core/clonetasks/CloneTaskStore.h"
#include "interfaces/CloneServiceContract.h"
#include "interfaces/Notifications.h"
#include "platform/testsupport/TemporaryHome.h"

#include <QAction>

#include <gtest/gtest.h>

using namespace cloneeventtexts;

namespace {

// One row of the text test. gtest puts the name into the test's own name, so it may hold only
// letters, digits and underscores and must not occur twice.
struct TextCase {
    const char* name;
    Event event;
    QVariantMap info;
    const char* identifier;
    const char* title;
    const char* body;
};

class EventTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(EventTextTest, NamesTheTaskAndSaysWhatHappened)
{
    const TextCase& c = GetParam();
    const std::optional<Text> text = textFor(c.event, c.info);
    // An assertion and not an expectation, because the lines below dereference the optional.
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->identifier, QString::fromLatin1(c.identifier));
    EXPECT_EQ(text->title, QString::fromLatin1(c.title));
    EXPECT_EQ(text->body, QString::fromLatin1(c.body));
}

// An event with task, source and target all named. Cases that need a missing key build their own
// map.
const QVariantMap kBoth{{kCloneKeyTaskName, QStringLiteral("Nightly")},
                        {kCloneKeySourceName, QStringLiteral("System")},
                        {kCloneKeyTargetName, QStringLiteral("Backup disk")}};

// For a stopped event the keys present choose the text: no source name means the source is
// missing, a source without a target name means the target is missing, and both mean a plain stop.
// ScheduleHandler::startHead() builds its announcements to fit this. A failed event shares the
// identifier "CloneStopped" and adds the service's error text to its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventTextTest,
    ::testing::Values(
        TextCase{"Started", Event::Started, kBoth, "CloneStarted", "Nightly", "Cloning System to Backup disk"},
        TextCase{"StartedWithoutTask", Event::Started,
                 {{kCloneKeySourceName, QStringLiteral("A")}, {kCloneKeyTargetName, QStringLiteral("B")}},
                 "CloneStarted", "QuarnDriveClone", "Cloning A to B"},
        TextCase{"Completed", Event::Completed, {{kCloneKeyTaskName, QStringLiteral("Nightly")}}, "CloneCompleted",
                 "Nightly", "The Clone completed Successfully."},
        TextCase{"SourceMissing", Event::Stopped,
                 {{kCloneKeyIncremental, true}, {kCloneKeyTaskName, QStringLiteral("Nightly")}}, "CloneStopped",
                 "Nightly", "The Source volume is not available now. Please check and try again"},
        TextCase{"TargetMissing", Event::Stopped,
                 {{kCloneKeyTaskName, QStringLiteral("Nightly")}, {kCloneKeySourceName, QStringLiteral("uuid")}},
                 "CloneStopped", "Nightly", "The Destination volume is not available now. Please check and try again"},
        TextCase{"Stopped", Event::Stopped, kBoth, "CloneStopped", "Nightly", "The Clone has stopped. please try again."},
        TextCase{"Failed", Event::Failed,
                 {{kCloneKeyTaskName, QStringLiteral("Nightly")}, {kCloneKeyError, QStringLiteral("Disk full.")}},
                 "CloneStopped", "Nightly", "The Clone has failed. Disk full."}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// An empty map stands for an event without one, so there is no text even though the event's kind
// is known.
TEST(CloneEventTexts, AnEventWithoutAMapShowsNothing)
{
    EXPECT_FALSE(textFor(Event::Completed, {}).has_value());
}

// Gives the agent recording functions in place of the desktop, the application and systemd.
// Stopping the scheduler and quitting go into the same list, so that their order can be checked as
// well.
class CloneAgentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_store.open());
        m_deps.store = &m_store;
        m_deps.notify = [this](const Text& text) { m_shown.append(text.title + u'|' + text.body); };
        // The comparison holds at each call and is there to count the launch within the
        // expression; the answer is m_launchWorks. A launch that fails is thus counted too.
        m_deps.launchApplication = [this] { return ++m_launches > 0 && m_launchWorks; };
        m_deps.postToApplication = [this](const QString& name) { m_posted.append(name); };
        m_deps.setStartAtLogin = [this](bool on) { m_startAtLogin = on; };
        m_deps.startAtLogin = [this] { return m_startAtLogin; };
        m_deps.stopScheduler = [this] { m_steps.append(QStringLiteral("stop scheduler")); };
        m_deps.quit = [this] { m_steps.append(QStringLiteral("quit")); };
    }

    // Returns void because ASSERT_TRUE needs that. A failed save leaves this helper only, and the
    // calling test goes on.
    void addTask(const char* id, const char* name)
    {
        CloneTaskData task;
        task.taskId = QString::fromLatin1(id);
        task.task_name = QString::fromLatin1(name);
        ASSERT_TRUE(m_store.saveCloneTaskWithCloneTaskData(task));
    }

    static QStringList titles(const QMenu* menu)
    {
        QStringList texts;
        for (const QAction* action : menu->actions())
            texts.append(action->text());
        return texts;
    }

    // Finds an entry by its exact text, including the "…" character where there is one. It gives
    // null when there is none, so a changed menu text makes the trigger() calls below dereference
    // null.
    static QAction* actionNamed(const QMenu& menu, const QString& text)
    {
        for (QAction* action : menu.actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    // Declared first, so that the temporary home is in place before the store is built and goes
    // away after it.
    platform::testing::TemporaryHome m_home;
    CloneTaskStore m_store;
    CloneAgent::Dependencies m_deps;
    QStringList m_shown;
    QStringList m_posted;
    QStringList m_steps;
    int m_launches = 0;
    bool m_launchWorks = true;
    bool m_startAtLogin = true;
};

// The agent shows stored tasks when told to reload. The higher id comes first, so "Photos" with id
// 1 stands before "Nightly" with id 0. The "Tasks" entry is there even while its submenu is empty.
TEST_F(CloneAgentTest, TheTasksSubmenuFollowsTheStore)
{
    CloneAgentMenu menu;
    CloneAgent agent(&menu, m_deps);
    EXPECT_TRUE(titles(menu.tasksMenu()).isEmpty());
    EXPECT_TRUE(titles(&menu).contains(QStringLiteral("Tasks")));
    addTask("0", "Nightly");
    addTask("1", "Photos");
    agent.reloadTasks();
    EXPECT_EQ(titles(menu.tasksMenu()), (QStringList{"Photos", "Nightly"}));
}

// Three events give two notifications, because the completed one has an empty map. The failed one
// names no task, so its title is the tool's name.
TEST_F(CloneAgentTest, EachCloneEventIsShownOnce)
{
    CloneAgentMenu menu;
    CloneAgent agent(&menu, m_deps);
    agent.cloneEvent(Event::Started, kBoth);
    agent.cloneEvent(Event::Completed, {});
    agent.cloneEvent(Event::Failed, {{kCloneKeyError, QStringLiteral("Disk full.")}});
    EXPECT_EQ(m_shown, (QStringList{"Nightly|Cloning System to Backup disk",
                                    "QuarnDriveClone|The Clone has failed. Disk full."}));
}

TEST_F(CloneAgentTest, CommandsStartTheApplicationAndQuitStopsTheScheduler)
{
    CloneAgentMenu menu;
    CloneAgent agent(&menu, m_deps);
    actionNamed(menu, QStringLiteral("New Clone Task…"))->trigger();
    EXPECT_EQ(m_launches, 1);
    EXPECT_EQ(m_posted, QStringList{sharednotifications::kCloneCreateNewTask});
    // From here the launch reports failure, so the second command must leave the list of posted
    // requests at one.
    m_launchWorks = false;
    actionNamed(menu, QStringLiteral("New Clone Task…"))->trigger();
    EXPECT_EQ(m_posted.size(), 1); // nothing asked of an application that did not start
    // The fixture starts with the login start on, so one trigger turns it off.
    actionNamed(menu, QStringLiteral("Start at Login"))->trigger();
    EXPECT_FALSE(m_startAtLogin);
    actionNamed(menu, QStringLiteral("Quit QuarnDrive Clone"))->trigger();
    // The scheduler has to be stopped before the agent quits, as nothing would be left to stop it
    // afterwards.
    EXPECT_EQ(m_steps, (QStringList{"stop scheduler", "quit"}));
}

} // namespace
