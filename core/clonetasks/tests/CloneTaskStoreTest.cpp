/*
 * Runs the task store against a database at its default path, with a new fixture for each test.
 * The tests cover the order of the list, the next free id, whole-record saves, exact id lookup and
 * two connections open on one file.
 */
#include "core/clonetasks/CloneTaskStore.h"

#include "platform/testsupport/TemporaryHome.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Only the id and name vary. cloning keeps its default, which a test below expects to be 0.
CloneTaskData task(const char* id, const char* name)
{
    CloneTaskData data;
    data.taskId = QString::fromLatin1(id);
    data.task_name = QString::fromLatin1(name);
    data.source_uuid = QStringLiteral("1111");
    data.target_uuid = QStringLiteral("2222");
    data.schedule_type = QStringLiteral("Daily");
    data.schedule_starttime = QStringLiteral("2026-03-01 02:00:00");
    data.schedule_interval = 1;
    data.schedule = 1;
    data.next_clone = QStringLiteral("2026-03-02 02:00:00");
    return data;
}

class CloneTaskStoreTest : public ::testing::Test {
protected:
    // A fixture member outlives the stores local to a test body, so they are closed before it is
    // destroyed.
    platform::testing::TemporaryHome m_home;
};

TEST_F(CloneTaskStoreTest, ListsTasksByTheTextOfTheirIdDescending)
{
    CloneTaskStore store;
    ASSERT_TRUE(store.open());
    for (const char* id : {"0", "1", "2", "10"})
        ASSERT_TRUE(store.saveCloneTaskWithCloneTaskData(task(id, "t")));
    QStringList ids;
    for (const CloneTaskData& t : store.getAll())
        ids.append(t.taskId);
    // As text "10" sorts above "1" but below "2". newTaskId() goes by number instead: 10 is the
    // highest, so it gives "11", not "3".
    EXPECT_EQ(ids, (QStringList{"2", "10", "1", "0"}));
    EXPECT_EQ(store.newTaskId(), QStringLiteral("11"));
    EXPECT_EQ(QFileInfo(CloneTaskStore::defaultPath()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST_F(CloneTaskStoreTest, ASaveWritesTheWholeTaskAndLookupsMatchTheIdExactly)
{
    CloneTaskStore store;
    ASSERT_TRUE(store.open());
    ASSERT_TRUE(store.saveCloneTaskWithCloneTaskData(task("1", "Task*")));
    ASSERT_TRUE(store.saveCloneTaskWithCloneTaskData(task("11", "Task one")));
    CloneTaskData changed = task("1", "Task*");
    // An emptied field shows that a save replaces the old date instead of keeping it.
    changed.next_clone.clear();
    changed.cloning = 1;
    ASSERT_TRUE(store.saveCloneTaskWithCloneTaskData(changed));
    EXPECT_EQ(store.cloneTaskWithId(QStringLiteral("1")), changed);
    EXPECT_EQ(store.cloneTaskWithId(QStringLiteral("11"))->cloning, 0);
    // As a LIKE pattern "1%" would match both "1" and "11".
    EXPECT_FALSE(store.cloneTaskWithId(QStringLiteral("1%")).has_value());
    // Removing an id that no task has still counts as success.
    EXPECT_TRUE(store.removeWithTaskId(QStringLiteral("7")));
    EXPECT_TRUE(store.removeWithTaskId(QStringLiteral("1")));
    EXPECT_EQ(store.getAll().size(), 1);
}

TEST_F(CloneTaskStoreTest, TwoProgramsSeeEachOthersSaves)
{
    CloneTaskStore application;
    CloneTaskStore scheduler;
    ASSERT_TRUE(application.open());
    ASSERT_TRUE(scheduler.open());
    ASSERT_TRUE(application.saveCloneTaskWithCloneTaskData(task("0", "Nightly")));
    ASSERT_EQ(scheduler.getAll().size(), 1);
    // The record read through one connection is changed and saved whole, then read back through
    // the other, which was opened before the change.
    CloneTaskData running = scheduler.getAll().first();
    running.cloning = 1;
    ASSERT_TRUE(scheduler.saveCloneTaskWithCloneTaskData(running));
    EXPECT_EQ(application.cloneTaskWithId(QStringLiteral("0"))->cloning, 1);
}

} // namespace
