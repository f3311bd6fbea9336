/*
 * Turns stored task values and progress numbers into the texts the window shows. The functions
 * keep no state and depend only on their arguments and the installed translation. An empty
 * optional tells the caller there is nothing fit to show, which differs from an empty text. Dates
 * pass through shownDate, which gives nothing when the stored text does not parse.
 */
#include "clone/app/TaskPresentation.h"

#include "core/clonetasks/CloneSchedule.h"

#include <QCoreApplication>

namespace qvclone::app {

const QString TaskPresentation::kNoVolume = QStringLiteral("Volume Name");

namespace {

// The quotes keep "at" literal. Without them Qt would read its letters as the am/pm and time zone
// fields.
constexpr const char* kShownDateFormat = "dddd, d MMM yyyy 'at' HH:mm";
constexpr double kPercent = 100.0;
// The progress states the clone service sends.
constexpr int kStateCopy = 0;
constexpr int kStateRestore = 1;
constexpr int kStateVerify = 2;
constexpr int kStateFinishing = 3;
constexpr int kStateUnknown = 4;

std::optional<QString> shownDate(const QString& stored)
{
    const std::optional<QDateTime> time = cloneschedule::fromText(stored);
    if (!time)
        return std::nullopt;
    return time->toString(QLatin1String(kShownDateFormat));
}

} // namespace

// The missing type is tested first, so a task without one reads "Run:" even when it is not
// scheduled. "Not scheduled" needs a stored type with the schedule switched off.
QString TaskPresentation::scheduleLine(const CloneTaskData& task)
{
    if (task.schedule_type.isEmpty())
        return QCoreApplication::translate("TaskPresentation", "Run:");
    if (task.schedule)
        return QCoreApplication::translate("TaskPresentation", "Run: %1").arg(task.schedule_type);
    return QCoreApplication::translate("TaskPresentation", "Not scheduled");
}

QString TaskPresentation::rowDetail(const CloneTaskData& task)
{
    // Tests the names, not the UUIDs as hasBothVolumes does, because the names are what the line
    // prints.
    if (task.source.isEmpty() || task.target.isEmpty())
        return QString();
    const QString schedule = task.schedule && !task.schedule_type.isEmpty()
        ? task.schedule_type
        : QCoreApplication::translate("TaskPresentation", "No schedule");
    // The three values go in with a single arg call, so a "%1" inside a volume's name is not
    // replaced in turn.
    return QStringLiteral("%1: %2 -> %3").arg(schedule, task.source, task.target);
}

QString TaskPresentation::descriptionLine(const CloneTaskData& task)
{
    return QCoreApplication::translate("TaskPresentation",
        "QuarnDriveClone will clone %1 to %2. Only items that have been modified since the last clone will be "
        "updated.")
        .arg(task.source, task.target);
}

std::optional<QString> TaskPresentation::lastCloneText(const CloneTaskData& task)
{
    if (task.last_clone.isEmpty())
        return QCoreApplication::translate("TaskPresentation", "Never");
    return shownDate(task.last_clone);
}

std::optional<QString> TaskPresentation::nextCloneText(const CloneTaskData& task)
{
    // The switch comes before the date, so a next_clone still stored in an unscheduled task is
    // ignored.
    if (!task.schedule)
        return QCoreApplication::translate("TaskPresentation", "This task will run when you click the Clone button.");
    if (task.next_clone.isEmpty())
        return QCoreApplication::translate("TaskPresentation", "Not planned");
    return shownDate(task.next_clone);
}

bool TaskPresentation::hasBothVolumes(const CloneTaskData& task)
{
    return !task.source_uuid.isEmpty() && !task.target_uuid.isEmpty();
}

// The tests run in order: an unknown state or a negative percent gives a moving bar without text,
// whatever the other value is. Copy at 45 gives "Copying... 45% complete." and 0.45.
std::optional<TaskPresentation::Progress> TaskPresentation::progress(int percent, int state)
{
    if (state == kStateUnknown || percent < 0)
        return Progress{QString(), false, 0.0};
    // The percent is ignored here, so the bar only moves while the volume is being finished.
    if (state == kStateFinishing)
        return Progress{QCoreApplication::translate("TaskPresentation", "Finishing the target volume..."), false, 0.0};
    const double fraction = percent / kPercent;
    switch (state) {
    case kStateCopy:
        return Progress{QCoreApplication::translate("TaskPresentation", "Copying... %1% complete.").arg(percent), true,
            fraction};
    case kStateRestore:
        return Progress{QCoreApplication::translate("TaskPresentation", "Restoring... %1% complete.").arg(percent),
            true, fraction};
    case kStateVerify:
        return Progress{QCoreApplication::translate("TaskPresentation", "Verifying\u2026"), true, fraction};
    default:
        // Reached by a number outside the known states, such as 5, when the percent is not
        // negative.
        return std::nullopt;
    }
}

} // namespace qvclone::app
