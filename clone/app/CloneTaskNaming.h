#pragma once

#include "core/clonetasks/CloneTaskData.h"

#include <vector>

namespace qvclone::app {

// The name and identifier a new clone task gets: "QuarnClone Task" for the
// first, then "QuarnClone Task N" with the smallest N up to the number of
// tasks that no task is named, the identifier being N. An identifier that a
// task (renamed since) still holds is never given again: the new task then
// takes the next number after the highest identifier in use, so a save can
// never overwrite another task.
struct NewTaskIdentity {
    QString name;
    QString taskId;

    static NewTaskIdentity forNewTask(const std::vector<CloneTaskData>& tasks);
};

} // namespace qvclone::app
