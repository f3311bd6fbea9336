/*
 * Picks a name and an identifier for a new task from the tasks that already exist. The name is
 * chosen first and its number is the wanted identifier, which uniqueId replaces when some task
 * holds it.
 */
#include "clone/app/CloneTaskNaming.h"

#include <algorithm>

namespace qvclone::app {

namespace {

const QString kBaseName = QStringLiteral("QuarnClone Task");
constexpr int kBaseNumber = 0;

bool nameTaken(const std::vector<CloneTaskData>& tasks, const QString& name)
{
    return std::any_of(tasks.begin(), tasks.end(), [&](const CloneTaskData& task) { return task.task_name == name; });
}

QString uniqueId(const std::vector<CloneTaskData>& tasks, int number)
{
    const QString wanted = QString::number(number);
    const bool taken
        = std::any_of(tasks.begin(), tasks.end(), [&](const CloneTaskData& task) { return task.taskId == wanted; });
    if (!taken)
        return wanted;
    // The taken identifier is itself numeric, so highest always rises above -1 here. With "0", "1"
    // and "7" in use and 1 wanted, the result is "8".
    long long highest = -1;
    for (const CloneTaskData& task : tasks) {
        bool numeric = false;
        const long long id = task.taskId.toLongLong(&numeric);
        if (numeric)
            highest = std::max(highest, id);
    }
    return QString::number(highest + 1);
}

} // namespace

NewTaskIdentity NewTaskIdentity::forNewTask(const std::vector<CloneTaskData>& tasks)
{
    const int count = static_cast<int>(tasks.size());
    for (int number = 1; count > 0 && number <= count; ++number) {
        const QString candidate = QStringLiteral("%1 %2").arg(kBaseName).arg(number);
        if (!nameTaken(tasks, candidate))
            return {candidate, uniqueId(tasks, number)};
    }
    // If all count numbered names are taken, each task holds one of them, so the bare name is
    // free.
    return {kBaseName, uniqueId(tasks, kBaseNumber)};
}

} // namespace qvclone::app
