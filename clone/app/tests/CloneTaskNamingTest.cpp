/*
 * Checks as a table which default name and identifier a new task gets beside the tasks that
 * already exist. Each row builds its existing tasks, asks NewTaskIdentity::forNewTask once and
 * compares both answers exactly. Nothing is stored and no window is involved.
 */
#include "clone/app/CloneTaskNaming.h"

#include <gtest/gtest.h>

using qvclone::app::NewTaskIdentity;

namespace {

// Sets only the identifier and the name; the other fields keep their defaults.
CloneTaskData task(const char* id, const char* name)
{
    CloneTaskData data;
    data.taskId = QString::fromLatin1(id);
    data.task_name = QString::fromLatin1(name);
    return data;
}

} // namespace

TEST(CloneTaskNaming, ANewTaskGetsTheFirstFreeDefaultNameAndAnIdentifierNoTaskHolds)
{
    struct Case {
        std::vector<CloneTaskData> tasks;
        const char* name;
        const char* id;
    };
    // Name and identifier are expected separately, because after a rename their numbers can
    // differ.
    const Case cases[] = {
        {{}, "QuarnClone Task", "0"},
        {{task("0", "QuarnClone Task")}, "QuarnClone Task 1", "1"},
        {{task("1", "QuarnClone Task 1"), task("0", "QuarnClone Task")}, "QuarnClone Task 2", "2"},
        {{task("1", "QuarnClone Task 1")}, "QuarnClone Task", "0"},
        // A freed number is used again.
        {{task("2", "QuarnClone Task 2"), task("0", "QuarnClone Task")}, "QuarnClone Task 1", "1"},
        // Task 1 was renamed: the name is free, its identifier is not.
        {{task("1", "Photos to backup disk"), task("0", "QuarnClone Task")}, "QuarnClone Task 1", "2"},
        {{task("7", "Work"), task("0", "QuarnClone Task")}, "QuarnClone Task 1", "1"},
        {{task("0", "Work")}, "QuarnClone Task 1", "1"},
        // Every candidate taken: the base name, on a fresh identifier.
        {{task("1", "QuarnClone Task 1"), task("0", "Other")}, "QuarnClone Task 2", "2"},
        {{task("0", "QuarnClone Task 1")}, "QuarnClone Task", "1"},
    };
    for (const Case& c : cases) {
        const NewTaskIdentity identity = NewTaskIdentity::forNewTask(c.tasks);
        // A failure prints the number of existing tasks or the expected name, which helps to find
        // the row.
        EXPECT_EQ(identity.name, QString::fromLatin1(c.name)) << c.tasks.size();
        EXPECT_EQ(identity.taskId, QString::fromLatin1(c.id)) << c.name;
        // Holds for every row whatever identifier it expects, so a mistaken row that expects a
        // taken one fails too.
        for (const CloneTaskData& existing : c.tasks)
            EXPECT_NE(existing.taskId, identity.taskId);
    }
}
